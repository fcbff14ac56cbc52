// The RFC 2253 text of a certificate subject.
#include <gtest/gtest.h>

#include "support/e2e.hpp"
#include "timestamp/dn_text.hpp"
#include "timestamp/pinned.hpp"

namespace morra::verify {
namespace {

constexpr int kUtf8 = 0x0c, kPrintable = 0x13, kIa5 = 0x16, kBmp = 0x1e;

NameAttribute utf8(std::string oid, std::string value) { return {std::move(oid), kUtf8, std::move(value)}; }

struct DnCase {
  const char* label;
  std::vector<NameAttribute> subject;
  std::string text;
};

void PrintTo(const DnCase& c, std::ostream* os) { *os << c.label; }

class DistinguishedNameTest : public ::testing::TestWithParam<DnCase> {};

TEST_P(DistinguishedNameTest, Formats) { EXPECT_EQ(formatDistinguishedName(GetParam().subject), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DistinguishedNameTest,
    ::testing::Values(
        DnCase{"fixed order whatever the certificate's",
               {{"2.5.4.6", kPrintable, "DE"},
                utf8("2.5.4.8", "Bayern"),
                utf8("2.5.4.7", "Wuerzburg"),
                utf8("2.5.4.9", "Main St 1"),
                utf8("2.5.4.17", "97070"),
                utf8("2.5.4.10", "Org"),
                utf8("2.5.4.11", "Unit"),
                utf8("2.5.4.3", "Name"),
                {"2.5.4.5", kPrintable, "42"}},
               "SERIALNUMBER=42,CN=Name,OU=Unit,O=Org,POSTALCODE=97070,STREET=Main St 1,L=Wuerzburg,ST=Bayern,C=DE"},
        DnCase{"several values of one type form one element",
               {utf8("2.5.4.11", "a"), utf8("2.5.4.3", "x"), utf8("2.5.4.11", "b")},
               "CN=x,OU=a+OU=b"},
        DnCase{"of CN and SERIALNUMBER only the last counts",
               {utf8("2.5.4.3", "first"), utf8("2.5.4.3", "last"), utf8("2.5.4.5", "1"), utf8("2.5.4.5", "2")},
               "SERIALNUMBER=2,CN=last"},
        DnCase{"an empty CN is left out, an empty O is not", {utf8("2.5.4.3", ""), utf8("2.5.4.10", "")}, "O="},
        DnCase{"escapes",
               {utf8("2.5.4.3", ",+\"\\<>;"), utf8("2.5.4.10", " a#b c "), utf8("2.5.4.11", "#x")},
               "CN=\\,\\+\\\"\\\\\\<\\>\\;,OU=\\#x,O=\\ a#b c\\ "},
        DnCase{"other attributes last, in reverse, re-encoded",
               {{"1.2.840.113549.1.9.1", kIa5, "a@b.c"},
                utf8("2.5.4.3", "CN"),
                utf8("2.5.4.13", "Plain text"),
                utf8("2.5.4.42", "x*y"),
                utf8("2.5.4.4", "x&y")},
               "CN=CN,2.5.4.4=#0c03782679,2.5.4.42=#0c03782a79,2.5.4.13=#130a506c61696e2074657874,"
               "1.2.840.113549.1.9.1=#0c056140622e63"},
        DnCase{"other string types decoded", {{"2.5.4.3", kBmp, std::string("\0A\0b\x00\xe9", 6)}}, "CN=Ab\xc3\xa9"},
        DnCase{"a value that is no string keeps its encoding",
               {{"2.5.4.13", 0x30, std::string("\x02\x01\x05", 3)}},
               "2.5.4.13=#3003020105"},
        DnCase{"invalid UTF-8 in another attribute is written as text",
               {utf8("2.5.4.13", "a\xff,")},
               "2.5.4.13=a\xef\xbf\xbd\\,"},
        DnCase{"empty subject", {}, ""}));

TEST(DistinguishedName, RealCertificateWithExtraAttributes) {
  auto certs =
      parsePEMCerts(morra::testing::readTestFile(morra::testing::testData("tsa/certs/freetsa-tsa-ecdsa-2026.pem")));
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(commonNameOf(certs[0].subject()), "www.freetsa.org");
  EXPECT_EQ(formatDistinguishedName(certs[0].subject()),
            "CN=www.freetsa.org,OU=TSA,O=Free TSA,L=Wuerzburg,ST=Bayern,C=DE,"
            "1.2.840.113549.1.9.1=#0c15627573696c657a6173406d61696c626f782e6f7267,"
            "2.5.4.13=#136d54686973206365727469666963617465206469676974616c6c79207369676e7320646f63756d656e747320616e"
            "642074696d65207374616d70207265717565737473206d616465207573696e672074686520667265657473612e6f7267206f6e"
            "6c696e65207365727669636573");
}

}  // namespace
}  // namespace morra::verify
