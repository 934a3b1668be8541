/*
 * Turns a path or web address into a desktop command and starts it through RunDetached. ShellOpen
 * leaves the decision to ShellOpenTarget, where web addresses pass unchanged and paths are made
 * absolute and must exist. RevealInExplorer asks the file manager over D-Bus and falls back to
 * opening the parent folder.
 */
#include "platform/shell_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/child_process.h"

namespace {

// "scheme:" per RFC 3986: a letter, then letters, digits, '+', '-' or '.'.
std::string UrlScheme(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
    for (std::size_t i = 1; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ':') {
            std::string scheme = text.substr(0, i);
            // Lower case lets "HTTP:" match the comparisons in ShellOpenTarget.
            for (char& s : scheme) s = static_cast<char>(std::tolower(static_cast<unsigned char>(s)));
            return scheme;
        }
        // A character that no scheme may hold settles it before a later colon is seen: "dir/a:b"
        // is a path.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char folder[4096];
    // Fails when the working folder is gone or its name does not fit; the empty result makes both
    // callers give up.
    if (!getcwd(folder, sizeof folder)) return {};
    return std::string(folder) + "/" + path;
}

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    // "/x/a.txt" gives "/x", while "/a.txt" gives "/" rather than an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string ShellOpenTarget(const std::string& pathOrAddress) {
    if (pathOrAddress.empty()) return {};
    const std::string scheme = UrlScheme(pathOrAddress);
    if (!scheme.empty()) {
        if (scheme == "http" || scheme == "https") return pathOrAddress;
        // A one-letter scheme is a Windows drive ("C:"), which is no address at all.
        if (scheme.size() > 1) return {};
    }
    const std::string absolute = AbsolutePath(pathOrAddress);
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as missing.
    if (absolute.empty() || stat(absolute.c_str(), &info) != 0) return {};
    return absolute;
}

std::string FileUriFromPath(const std::string& absolutePath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : absolutePath) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            // Works byte by byte, high half first: a space (0x20) becomes %20, and a two-byte
            // UTF-8 character becomes two such groups.
            uri += hex[u >> 4];
            uri += hex[u & 15];
        }
    }
    return uri;
}

void ShellOpen(const std::string& pathOrAddress) {
    const std::string target = ShellOpenTarget(pathOrAddress);
    if (target.empty()) {
        std::fprintf(stderr, "[Shell] Not opened: %s\n", pathOrAddress.c_str());
        return;
    }
    // The target starts with '/' or a letter, so xdg-open cannot take it for an option.
    RunDetached({"xdg-open", target});
}

void RevealInExplorer(const std::string& path, std::function<void(bool)> done) {
    const std::string absolute = AbsolutePath(path);
    if (absolute.empty()) {
        if (done) done(false);
        return;
    }
    // The file manager's own interface selects the file; the URI is percent-encoded, so no character
    // of the path can reach dbus-send's list syntax.
    std::vector<std::string> showItems = {"dbus-send",
                                          "--session",
                                          "--print-reply",
                                          "--reply-timeout=5000",
                                          "--dest=org.freedesktop.FileManager1",
                                          "/org/freedesktop/FileManager1",
                                          "org.freedesktop.FileManager1.ShowItems",
                                          "array:string:" + FileUriFromPath(absolute),
                                          "string:"};
    const std::string folder = ParentFolder(absolute);
    // folder and done are captured by value because the callback can run after this function has
    // returned.
    RunDetached(std::move(showItems), [folder, done = std::move(done)](const ChildResult& result) {
        // With --print-reply dbus-send waits for the answer, so its exit code tells whether the
        // call succeeded.
        const bool shown = result.started && result.exitCode == 0;
        if (!shown && !folder.empty()) RunAndCapture({"xdg-open", folder}, 0);
        // Reports false even when the fallback did open the folder.
        if (done) done(shown);
    });
}
