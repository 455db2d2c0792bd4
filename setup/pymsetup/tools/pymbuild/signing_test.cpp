// The signer's report of osslsigncode's failure: its own message in one line, never the password.
#include "signing.h"

#include <gtest/gtest.h>

namespace pymbuild {
namespace {

TEST(SigningMessage, TheToolsOwnLineWithoutTheErrorStack) {
    const std::string wrongPassword =
        "Failed to parse PKCS#12 file: cert.p12 (Wrong password?)\n"
        "Failed to read key or certificates\n"
        "40F0722C477F0000:error:11800071:PKCS12 routines:PKCS12_parse:mac verify failure:p12_kiss.c:71:\n"
        "Failed\n";
    EXPECT_EQ(SigningMessage(wrongPassword, ""), "Failed to parse PKCS#12 file: cert.p12 (Wrong password?)");
    // The line about the password wins over an earlier one.
    EXPECT_EQ(SigningMessage("Enter PEM pass phrase:\r\nFailed to open file: a\r\nbad password read\r\n", ""),
              "bad password read");
    EXPECT_EQ(SigningMessage("Initialization error or unsupported input file type.\nFailed\n", ""),
              "Initialization error or unsupported input file type.");
    EXPECT_EQ(SigningMessage("", ""), "no message");
    EXPECT_EQ(SigningMessage("4050A0DA137F0000:error:0688010A:asn1\nFailed\n", ""), "no message");
}

TEST(SigningMessage, ThePasswordIsMasked) {
    EXPECT_EQ(SigningMessage("cannot use hunter2 as a password for hunter2\n", "hunter2"),
              "cannot use *** as a password for ***");
}

}  // namespace
}  // namespace pymbuild
