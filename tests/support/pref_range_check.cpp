/*
 * Reads each bound preference through its key's field pointer and collects the int and float
 * values that break the key's rule; fields of other types pass unchecked.
 */
#include "support/pref_range_check.h"

#include <cmath>
#include <type_traits>

#include "app/prefs/preference_keys.h"

namespace qvtest {

std::string PrefValuesOutsideTheirRanges() {
    std::string problems;
    for (const PrefKey& key : GetPrefKeys()) {
        std::visit(
            [&](auto* field) {
                using Field = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_same_v<Field, int> || std::is_same_v<Field, std::atomic<int>>) {
                    const int v = *field;
                    // A choose rule takes precedence over the range. Without one, lo > hi means no
                    // range: lo 1 and hi 0 accept every int.
                    const bool ok = key.choose ? key.choose(v, 0) == v
                                               : key.lo > key.hi || (v >= key.lo && v <= key.hi);
                    if (!ok) problems += key.key + "=" + std::to_string(v) + " ";
                } else if constexpr (std::is_same_v<Field, float> || std::is_same_v<Field, std::atomic<float>>) {
                    const float v = *field;
                    // The finite test comes first because a NaN would otherwise pass a key that
                    // has no range.
                    const bool ok = std::isfinite(v) && (key.lo > key.hi || (v >= key.lo && v <= key.hi));
                    if (!ok) problems += key.key + "=" + std::to_string(v) + " ";
                }
            },
            key.field);
    }
    return problems;
}

}  // namespace qvtest
