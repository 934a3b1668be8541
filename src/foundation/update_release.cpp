/*
 * Picks the newest release a manifest offers for one platform and decides whether it beats the
 * running version. EvaluateUpdateManifest parses the body, checks the schema, scans the releases
 * with CompareVersions and only then fills the record. Until a verdict is reached the outcome
 * keeps its default, Ignored, so the early returns need not set it. The page address is copied as
 * it stands; IsHttpsPageAddress is a separate test that the evaluation does not run.
 */
#include "foundation/update_release.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "foundation/update_manifest.h"

namespace {

// One component up to the next '.', which is then skipped. Saturation is sticky: once the value has
// left the range, the rest of the component cannot bring it back.
int64_t ReadVersionComponent(std::string_view text, std::size_t& at) {
    // For "12" the value goes 0, 1, 12. At the end of the text the loop does not run and 0 comes
    // back, which is how a missing component counts as 0.
    int64_t value = 0;
    bool saturated = false;
    while (at < text.size() && text[at] != '.') {
        // A character below '0' gives a negative digit, -3 for '-', so the value can leave the
        // range at either end.
        const int64_t digit = static_cast<int64_t>(text[at]) - '0';
        ++at;
        // The position still advances after saturation, so the next component starts behind the
        // right '.'.
        if (saturated) continue;
        int64_t scaled = 0, next = 0;
        if (__builtin_mul_overflow(value, int64_t{10}, &scaled)) {
            value = value < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
            saturated = true;
        } else if (__builtin_add_overflow(scaled, digit, &next)) {
            value = digit < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
            saturated = true;
        } else {
            value = next;
        }
    }
    if (at < text.size()) ++at;  // the '.'
    return value;
}

// A member of the wrong type is treated like a missing one, so callers need only a null check.
const UpdateManifestValue* FindOfType(const UpdateManifestValue& object, std::string_view key, JsonType type) {
    const UpdateManifestValue* value = object.FindMember(key);
    return value && value->type == type ? value : nullptr;
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
    std::size_t atA = 0, atB = 0;
    // Runs until both texts are used up, and the first differing component decides: "1.10" beats
    // "1.9" because 10 > 9. Each round consumes at least one character of a text that is not
    // finished, so the loop ends.
    while (atA < a.size() || atB < b.size()) {
        const int64_t left = ReadVersionComponent(a, atA);
        const int64_t right = ReadVersionComponent(b, atB);
        if (left < right) return -1;
        if (left > right) return 1;
    }
    return 0;
}

UpdateOutcome EvaluateUpdateManifest(std::string_view body, std::string_view appVersion, std::string_view platform) {
    UpdateOutcome outcome;
    UpdateManifestValue root;
    if (!ParseUpdateManifest(body, root) || root.type != JsonType::Object) return outcome;

    const UpdateManifestValue* schema = FindOfType(root, "schemaVersion", JsonType::Number);
    if (!schema) {
        std::fprintf(stderr, "[Update] manifest missing schemaVersion - skipping.\n");
        return outcome;
    }
    // Truncated towards zero like an int conversion, without the undefined cases beyond int range.
    const double schemaNumber = schema->number;
    // Written as a negation so that NaN is turned down too. 1.9 passes as schema 1, while 2.0 does
    // not.
    if (!(schemaNumber < 2.0)) {
        // Converting NaN or a number beyond int range would be undefined, so these print as the
        // largest int.
        const int shown = schemaNumber >= 2147483647.0 || schemaNumber != schemaNumber ? 2147483647
                                                                                         : static_cast<int>(schemaNumber);
        std::fprintf(stderr, "[Update] manifest schemaVersion %d > supported %d - skipping.\n", shown, 1);
        return outcome;
    }

    const UpdateManifestValue* changelog = FindOfType(root, "changelogUrl", JsonType::String);
    const UpdateManifestValue* releases = FindOfType(root, "releases", JsonType::Array);
    if (!releases || releases->elements.empty()) return outcome;

    // Both pointers refer into root, which outlives them; the record below receives copies.
    const UpdateManifestValue* best = nullptr;
    const UpdateManifestValue* bestPlatform = nullptr;
    for (const UpdateManifestValue& release : releases->elements) {
        if (release.type != JsonType::Object) continue;
        const UpdateManifestValue* version = FindOfType(release, "version", JsonType::String);
        const UpdateManifestValue* files = FindOfType(release, "files", JsonType::Object);
        const UpdateManifestValue* entry = files ? FindOfType(*files, platform, JsonType::Object) : nullptr;
        // A release without a file entry for this platform is passed over, so it cannot hide an
        // older one that has it.
        if (!version || !entry) continue;
        // Only a strictly newer release replaces the best, so the first of equal versions stays.
        // FindMember cannot return null here, because best passed the version check above.
        if (!best || CompareVersions(version->text, best->FindMember("version")->text) == 1) {
            best = &release;
            bestPlatform = entry;
        }
    }
    if (!best) {
        std::fprintf(stderr, "[Update] no release found for platform \"%.*s\".\n", static_cast<int>(platform.size()),
                     platform.data());
        outcome.verdict = UpdateVerdict::NoUpdate;
        return outcome;
    }
    const std::string& bestVersion = best->FindMember("version")->text;
    if (CompareVersions(bestVersion, appVersion) != 1) {
        outcome.verdict = UpdateVerdict::NoUpdate;
        return outcome;
    }

    outcome.verdict = UpdateVerdict::Available;
    outcome.record.version = bestVersion;
    if (const UpdateManifestValue* url = FindOfType(*bestPlatform, "url", JsonType::String)) outcome.record.pageUrl = url->text;
    // The manifest's general changelog address stands in when the platform entry has no url or an
    // empty one.
    if (outcome.record.pageUrl.empty() && changelog) outcome.record.pageUrl = changelog->text;
    if (const UpdateManifestValue* date = FindOfType(*best, "date", JsonType::String)) outcome.record.date = date->text;
    if (const UpdateManifestValue* notes = FindOfType(*best, "notes", JsonType::Array)) {
        for (const UpdateManifestValue& note : notes->elements) {
            if (note.type == JsonType::String) outcome.record.notes.push_back(note.text);
        }
    }
    return outcome;
}

bool IsHttpsPageAddress(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size() || url[kScheme.size()] == '/') return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        const char c = url[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kScheme[i]) return false;
    }
    for (const char c : url) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below; as
        // unsigned values they pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    return true;
}
