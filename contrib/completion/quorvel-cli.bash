# bash completion for quorvel-cli                          -*- shell-script -*-
#
# Installed as share/bash-completion/completions/quorvel-cli; works with or
# without the bash-completion package.

_quorvel_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

  local commands="--help --version --upload-invoice --upload-batch --download-metadata
    --download-invoices --invoice-visualize --upo-visualize"
  local options="--env --key-id --key --proxy --ksef-number --range-from --range-to --format
    --csv-variant --lang --file-name --subject-type --in-file --out-file --out-dir"

  # A value option takes the next word whatever it looks like, so the word
  # after one is its value, never an option.
  local i word value_next=0 have_command=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((value_next)); then
      value_next=0
      continue
    fi
    case "$word" in
      --env | --key-id | --key | --proxy | --ksef-number | --range-from | --range-to | --format | \
        --csv-variant | --lang | --file-name | --subject-type | --in-file | --out-file | --out-dir)
        value_next=1
        ;;
      -h | --help | -v | --version | --upload-invoice | --upload-batch | --download-metadata | \
        --download-invoices | --invoice-visualize | --upo-visualize)
        have_command=1
        ;;
    esac
  done

  COMPREPLY=()
  if ((value_next)); then
    local values=""
    case "$prev" in
      --env) values="prod test" ;;
      --format) values="csv html json pdf xml" ;;
      --csv-variant) values="excel std" ;;
      --lang) values="en pl" ;;
      --file-name)
        values="ksefnum yyyy-mm-ksefnum seller-num yyyy-mm-seller-num buyer-num
          yyyy-mm-buyer-num"
        ;;
      --subject-type) values="Subject1 Subject2 Subject3 SubjectAuthorized" ;;
      --in-file | --out-file)
        compopt -o filenames 2>/dev/null
        if declare -F _filedir >/dev/null; then
          _filedir
        else
          local IFS=$'\n'
          COMPREPLY=($(compgen -f -- "$cur"))
        fi
        return 0
        ;;
      --out-dir)
        compopt -o filenames 2>/dev/null
        if declare -F _filedir >/dev/null; then
          _filedir -d
        else
          local IFS=$'\n'
          COMPREPLY=($(compgen -d -- "$cur"))
        fi
        return 0
        ;;
      *) return 0 ;; # free text: key id, key, proxy, KSeF number, dates
    esac
    COMPREPLY=($(compgen -W "$values" -- "$cur"))
    return 0
  fi

  # One command per run; once it is there, offer only the options.
  if ((have_command)); then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$commands $options" -- "$cur"))
  fi
  return 0
}

complete -F _quorvel_cli quorvel-cli
