// Authenticode signing of the programs a build writes, by osslsigncode run as a child process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manifest.h"

namespace pymbuild {

// The environment variable that holds the signing key's password (never the manifest, never a command line).
constexpr char kSigningPasswordVariable[] = "PYMBUILD_SIGNING_PASSWORD";
// The environment variable with the seconds one signing may take (a time-stamp server that does not answer), by
// default kSigningSeconds.
constexpr char kSigningTimeoutVariable[] = "PYMBUILD_SIGNING_TIMEOUT";
constexpr int kSigningSeconds = 120;

class Signer {
public:
    // The signer of `files` with `description` (the product's name) as the signature's program name; none when
    // osslsigncode cannot be found, with the reason.
    static std::optional<Signer> Make(const SigningFiles& files, const std::string& description, std::string& error);

    // `image` signed (SHA-256, time-stamped when the files name a server); none with osslsigncode's reason,
    // which never holds the password.
    std::optional<std::vector<uint8_t>> Sign(const std::vector<uint8_t>& image, std::string& error) const;

private:
    std::filesystem::path program_;
    SigningFiles files_;
    std::string description_;
    std::string password_;
    int seconds_ = kSigningSeconds;
};

// What osslsigncode said, in one line: its own message without OpenSSL's error stack, `secret` masked.
std::string SigningMessage(const std::string& output, const std::string& secret);

}  // namespace pymbuild
