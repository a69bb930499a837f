#!/usr/bin/env bash
# Checks the bash completion of quorvel-cli without a terminal: sets COMP_WORDS
# and COMP_CWORD as bash would, calls the completion function and compares
# COMPREPLY. Runs once on its own and once more on top of the bash-completion
# package when that is installed, since file names then go through _filedir.
#   contrib/completion/completion_test.sh build/completion/quorvel-cli
set -uo pipefail

script=${1:?usage: completion_test.sh path/to/built/completion/quorvel-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sub dir" "$work/out"
touch "$work/invoice.xml" "$work/invoices.zip"

failures=0

# complete CURSOR WORD... : completes word number CURSOR, prints the sorted candidates on one line.
complete_line() {
  local cursor=$1
  shift
  COMP_WORDS=(quorvel-cli "$@")
  COMP_CWORD=$cursor
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quorvel_cli quorvel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ' -
}

# expect "WORDS" "CANDIDATES": WORDS is split at blanks and completed at its last
# word, or at a word "|", which stands for an empty word under the cursor.
expect() {
  local line=$1 want=$2 got i cursor
  local -a words
  read -ra words <<<"$line"
  cursor=${#words[@]}
  for i in "${!words[@]}"; do
    if [[ ${words[i]} == "|" ]]; then
      words[i]=""
      cursor=$((i + 1))
    fi
  done
  got=$(complete_line "$cursor" "${words[@]}")
  if [[ $got != "$want" ]]; then
    echo "FAIL ($mode): quorvel-cli $line" >&2
    echo "  want: $want" >&2
    echo "  got:  $got" >&2
    failures=$((failures + 1))
  fi
}

run_cases() {
  # Commands and options.
  expect "--up" "--upload-batch --upload-id --upload-invoice --upload-invoices --upload-status --upo-visualize"
  expect "--upload-status --upload-id |" ""
  expect "--upload-invoice --fail" "--fail-on-reject"
  expect "--download-" "--download-invoices --download-metadata"
  expect "--s" "--schema --split-range --subject-type --summary --sync"
  expect "--ve" "--verbose --verify-archive --verify-upo --version"
  expect "--cs" "--csv-variant"
  expect "--k" "--key --key-id --ksef-number"
  # One command per run: after it only the options that command reads are offered.
  expect "--upload-invoice --u" ""
  expect "--upload-status --u" "--upload-id"
  expect "--download-metadata --f" "--format"
  expect "--upload-batch |" \
    "--env --fail-on-reject --in-file --json --key --key-id --out-file --proxy --retry --verbose"
  expect "--key-id x --upload-status --out-file y --upload-id |" ""
  expect "--in-file x --upload-status --out-file y --b" "--batch"
  expect "--download-invoices --s" "--subject-type"
  expect "--download-metadata --s" "--split-range --subject-type"
  expect "--upo-visualize --k" "--key --key-id"
  expect "--invoice-visualize --k" "--key --key-id --ksef-number"
  expect "-h |" ""
  expect "--version --e" ""
  expect "--validate |" "--in-file --json --schema"
  # Accepted values of each option.
  expect "--env |" "prod test"
  expect "--format |" "csv html json pdf xml"
  expect "--format p" "pdf"
  expect "--csv-variant |" "excel std"
  expect "--lang |" "en pl"
  expect "--file-name |" \
    "buyer-num ksefnum seller-num yyyy-mm-buyer-num yyyy-mm-ksefnum yyyy-mm-seller-num"
  expect "--file-name yyyy-mm-s" "yyyy-mm-seller-num"
  expect "--subject-type |" "Subject1 Subject2 Subject3 SubjectAuthorized"
  expect "--subject-type SubjectA" "SubjectAuthorized"
  expect "--download-invoices --format x" "xml"
  # After a command, --format offers what that command takes, wherever the command stands.
  expect "--download-metadata --format |" "csv json"
  expect "--download-invoices --out-dir out --format |" "html pdf xml"
  expect "--invoice-visualize --format |" "html pdf"
  expect "--summary --archive out --format |" "csv json"
  expect "--sync --format |" ""
  expect "--format | --upo-visualize" "html pdf"
  expect "--upload-invoice --format |" ""
  expect "-h --format |" ""
  expect "--download-metadata --format p" ""
  # The last command wins; a command word given as a value is no command.
  expect "--upload-batch --download-metadata --format |" "csv json"
  expect "--key --download-metadata --format |" "csv html json pdf xml"
  # Values are case-sensitive.
  expect "--format X" ""
  # Free-text values get no candidates.
  expect "--key |" ""
  expect "--key-id |" ""
  expect "--range-from |" ""
  expect "--ksef-number |" ""
  # The word after a value option is its value, even when it looks like an option.
  expect "--key --env pr" ""
  expect "--key --env --upload-b" "--upload-batch"
  expect "--key-id --upload-invoice --up" \
    "--upload-batch --upload-id --upload-invoice --upload-invoices --upload-status --upo-visualize"
  # Files for --in-file and --out-file, directories only for --out-dir.
  expect "--in-file $work/inv" "$work/invoice.xml $work/invoices.zip"
  expect "--upload-batch --in-file $work/inv" "$work/invoice.xml $work/invoices.zip"
  expect "--out-file $work/o" "$work/out"
  expect "--out-dir $work/" "$work/out $work/sub dir"
  expect "--out-dir $work/i" ""
  expect "--sync --archive $work/" "$work/out $work/sub dir"
}

# shellcheck source=/dev/null
source "$script" || exit 1
mode="plain bash"
run_cases

for framework in /usr/share/bash-completion/bash_completion; do
  if [ ! -r "$framework" ]; then
    echo "completion: bash-completion is not installed, so only plain bash was checked" >&2
    continue
  fi
  # shellcheck source=/dev/null
  source "$framework"
  # shellcheck source=/dev/null
  source "$script"
  mode="with bash-completion"
  run_cases
done

if ((failures)); then
  echo "completion: $failures case(s) failed" >&2
  exit 1
fi
echo "completion: all cases passed"
