// Signing through osslsigncode: the image into a private temporary folder, signed there, read back.
#include "signing.h"

#include <cstdlib>
#include <random>
#include <system_error>

#include "childprocess.h"
#include "editionbuild.h"

namespace fs = std::filesystem;

namespace pymbuild {

namespace {

constexpr char kProgram[] = "osslsigncode";
// A password rides on the child's standard input, which a pipe holds whole up to this size.
constexpr size_t kLongestPassword = 4096;

// A text shorter than `start` compares as different, so no length check is needed.
bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// A line of OpenSSL's error stack: "40F0722C477F0000:error:11800071:...".
bool IsErrorStackLine(const std::string& line) {
    // True when everything before the first ":error:" is hexadecimal and there is at least one
    // digit. In the example above both searches give 16; for "file:error:" the first other
    // character is 'i' at 1, not the colon at 4, so that line is kept as a message.
    const size_t colon = line.find(":error:");
    return colon != std::string::npos && colon > 0 && line.find_first_not_of("0123456789ABCDEFabcdef") == colon;
}

// A folder only this user reads, removed with everything in it when it goes.
class PrivateFolder {
public:
    // Does not throw when no folder can be made: the path stays empty and the caller has to check
    // it. create_directory returns false for a folder that already exists, so one made by somebody
    // else is never taken over; another random name is tried, up to eight times.
    PrivateFolder() {
        std::error_code error;
        std::random_device random;
        const fs::path base = fs::temp_directory_path(error);
        for (int tries = 0; tries < 8 && path_.empty(); ++tries) {
            const fs::path candidate = base / ("pymbuild-" + std::to_string(random()) + "-sign");
            if (fs::create_directory(candidate, error)) path_ = candidate;
        }
        if (!path_.empty()) fs::permissions(path_, fs::perms::owner_all, error);
    }
    // Uses the error-code form, as an exception thrown from a destructor would end the program.
    ~PrivateFolder() {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    // A copy would delete the folder while the other object still uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

// Reduces the tool's output to one line for the user. The first line that is not noise wins, but a
// later one naming a password replaces it, once. From "Failed", "Cannot load key", "Wrong
// password" the result is "Wrong password"; "assword" matches either case of the first letter.
std::string SigningMessage(const std::string& output, const std::string& secret) {
    std::string chosen;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line == "Failed" || IsErrorStackLine(line) || StartsWith(line, "Enter PEM pass phrase"))
            continue;
        // The line that names the password is the one that says what went wrong.
        if (chosen.empty() ||
            (line.find("assword") != std::string::npos && chosen.find("assword") == std::string::npos))
            chosen = line;
    }
    if (chosen.empty()) chosen = "no message";
    // Masks the password in case the tool repeats it. An empty secret has to be skipped, because
    // find would match it at 0 every time and the loop would not end.
    if (!secret.empty())
        for (size_t at; (at = chosen.find(secret)) != std::string::npos;) chosen.replace(at, secret.size(), "***");
    return chosen;
}

// Checks everything that can be known before an image exists, so a missing tool or a bad setting
// is reported early. On failure `error` is set and no signer is returned.
std::optional<Signer> Signer::Make(const SigningFiles& files, const std::string& description, std::string& error) {
    const std::optional<fs::path> program = FindOnPath(kProgram);
    if (!program) {
#ifdef _WIN32
        error = "signing needs osslsigncode on PATH: no osslsigncode.exe in its folders";
#else
        error = "signing needs osslsigncode on PATH (Debian: apt-get install osslsigncode)";
#endif
        return std::nullopt;
    }
    Signer signer;
    signer.program_ = *program;
    signer.files_ = files;
    signer.description_ = description;
    if (const char* password = std::getenv(kSigningPasswordVariable)) signer.password_ = password;
    if (const char* limit = std::getenv(kSigningTimeoutVariable)) {
        char* end = nullptr;
        const long value = std::strtol(limit, &end, 10);
        // Rejects an empty value and anything left after the number, such as "60s". A number too
        // large for long is clamped by strtol to its maximum, which the upper bound catches; the
        // cast to int below therefore always fits.
        if (!*limit || *end || value < 1 || value > 86400) {
            error = std::string(kSigningTimeoutVariable) + " is no number of seconds from 1 to 86400";
            return std::nullopt;
        }
        signer.seconds_ = static_cast<int>(value);
    }
    if (signer.password_.size() > kLongestPassword) {
        error =
            std::string(kSigningPasswordVariable) + " is longer than " + std::to_string(kLongestPassword) + " bytes";
        return std::nullopt;
    }
    return signer;
}

std::optional<std::vector<uint8_t>> Signer::Sign(const std::vector<uint8_t>& image, std::string& error) const {
    // Lives until the function returns, so both images are removed on every path, including the
    // errors. The signed image must be read into memory before that.
    const PrivateFolder folder;
    if (folder.Path().empty()) {
        error = "cannot make a temporary folder to sign in";
        return std::nullopt;
    }
    const fs::path in = folder.Path() / "unsigned.exe";
    const fs::path out = folder.Path() / "signed.exe";
    if (!WriteFileAtomically(in, image, error)) return std::nullopt;
    std::vector<std::string> arguments{"sign"};
    // Without a PKCS#12 file both the certificate and the key must be set, since they are used
    // without a check.
    if (files_.pkcs12) {
        arguments.insert(arguments.end(), {"-pkcs12", files_.pkcs12->u8string()});
    } else {
        arguments.insert(arguments.end(), {"-certs", files_.certificate->u8string(), "-key", files_.key->u8string()});
    }
    // Without a password osslsigncode takes none; "-readpass -" reads it from the standard input.
    if (!password_.empty()) arguments.insert(arguments.end(), {"-readpass", "-"});
    arguments.insert(arguments.end(), {"-h", "sha256", "-n", description_});
    if (!files_.timestampUrl.empty()) arguments.insert(arguments.end(), {"-ts", files_.timestampUrl});
    arguments.insert(arguments.end(), {"-in", in.u8string(), "-out", out.u8string()});
    const ChildResult run = RunChild(program_, arguments, password_, seconds_);
    // The order matters: the exit code and the output are looked at only once the child is known
    // to have started and to have ended in time.
    if (!run.started) {
        error = run.error;
        return std::nullopt;
    }
    if (run.timedOut) {
        error = "signing failed: osslsigncode did not end within " + std::to_string(seconds_) + " s" +
                (files_.timestampUrl.empty() ? std::string() : " (does the time-stamp server answer?)") + "; " +
                kSigningTimeoutVariable + " sets the limit";
        return std::nullopt;
    }
    std::vector<uint8_t> signedImage;
    std::error_code missing;
    // An exit code of 0 is not enough; the signed file must be there as well. The error-code form
    // makes a missing file a plain false instead of an exception.
    if (run.exitCode != 0 || !fs::is_regular_file(out, missing)) {
        error = "signing failed: osslsigncode: " + SigningMessage(run.output, password_);
        // Looks at the whole output, not the chosen line, and adds the hint only when no password
        // was given; with one set, the hint would mislead.
        if (password_.empty() && run.output.find("assword") != std::string::npos)
            error += " (the key's password is read from " + std::string(kSigningPasswordVariable) + ")";
        return std::nullopt;
    }
    if (!ReadFileBytes(out, signedImage, error)) return std::nullopt;
    return signedImage;
}

}  // namespace pymbuild
