/*
 * Checks the seeded invoices for a fixed day: two runs must agree, and one run must be varied and
 * consistent in itself. The second test walks the list once, comparing each invoice with its
 * predecessor, the account and its own XML read back, while it collects sellers, currencies and
 * numbers to judge after the loop.
 */
#include "seed.h"

#include <gtest/gtest.h>

#include <set>

#include "ksef_number.h"

namespace quorvel::sandbox {
namespace {

constexpr int64_t kToday = 20'524;  // 2026-03-12

TEST(SeedTest, SameDaySameInvoices) {
  const auto a = SeedReceivedInvoices(kToday);
  const auto b = SeedReceivedInvoices(kToday);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].xml, b[i].xml);
    EXPECT_EQ(a[i].ksef_number, b[i].ksef_number);
    EXPECT_EQ(a[i].acquisition, b[i].acquisition);
  }
}

TEST(SeedTest, RealisticSpreadOfReceivedInvoices) {
  const auto invoices = SeedReceivedInvoices(kToday);
  ASSERT_GE(invoices.size(), 30u);
  const Party account = SandboxAccount();
  std::set<std::string> sellers, currencies, numbers;
  bool has_sp_zoo = false, has_sa = false, has_jawna = false, has_komandytowa = false;
  for (size_t i = 0; i < invoices.size(); ++i) {
    const StoredInvoice& inv = invoices[i];
    const std::string& name = inv.doc.seller.name;
    sellers.insert(name);
    currencies.insert(inv.doc.currency);
    EXPECT_TRUE(numbers.insert(inv.ksef_number).second) << "repeated " << inv.ksef_number;
    has_sp_zoo |= name.find("Sp. z o.o.") != std::string::npos;
    has_sa |= name.find("S.A.") != std::string::npos;
    has_jawna |= name.find("Spółka Jawna") != std::string::npos;
    has_komandytowa |= name.find("spółka komandytowa") != std::string::npos;
    EXPECT_TRUE(IsValidNip(inv.doc.seller.nip)) << name;
    EXPECT_EQ(inv.doc.buyer.nip, account.nip);
    EXPECT_TRUE(IsKsefNumberShape(inv.ksef_number)) << inv.ksef_number;
    EXPECT_EQ(inv.ksef_number.substr(0, 10), inv.doc.seller.nip);
    // Acquired on one of the 85 days before today, oldest first.
    EXPECT_LT(inv.acquisition.unix_seconds, kToday * 86400);
    // The earliest possible draw is 85 days back at 07:00, so the lower bound is inclusive.
    EXPECT_GE(inv.acquisition.unix_seconds, (kToday - 85) * 86400);
    if (i > 0) {
      // Phrased as "not after" so that two invoices with equal timestamps pass.
      EXPECT_FALSE(After(invoices[i - 1].acquisition, inv.acquisition));
    }
    EXPECT_TRUE(After(inv.permanent_storage, inv.acquisition));
    EXPECT_NEAR(inv.doc.net_total + inv.doc.vat_total, inv.doc.gross_total, 0.001);
    EXPECT_GT(inv.doc.gross_total, 0);
    // The document carries what the metadata says.
    auto doc = ReadInvoice(inv.xml);
    // Has to be an ASSERT, since the next lines dereference doc.
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->number, inv.doc.number);
    EXPECT_DOUBLE_EQ(doc->gross_total, inv.doc.gross_total);
  }
  // The default 36 invoices cover all 21 suppliers, so this leaves room for a smaller table.
  EXPECT_GE(sellers.size(), 15u);
  EXPECT_EQ(currencies, (std::set<std::string>{"EUR", "PLN"}));
  EXPECT_TRUE(has_sp_zoo && has_sa && has_jawna && has_komandytowa);
}

}  // namespace
}  // namespace quorvel::sandbox
