/*
 * Walks a compound file depth first from its root, recursing into storages and reading each
 * non-empty stream whole, so that a bench can time its own work against it.
 */
#pragma once
// The libgsf yardstick of the AAF benches: every stream of a compound file read with libgsf alone,
// and the median of the timed runs.

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline void CollectGsfStreams(GsfInfile* storage, std::size_t* bytes) {
    int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        GsfInput* child = gsf_infile_child_by_index(storage, i);
        // The msole reader hands out streams as infiles too, with a child count of -1, so the type
        // test alone would recurse into them.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            CollectGsfStreams(GSF_INFILE(child), bytes);
        } else {
            std::size_t size = static_cast<std::size_t>(gsf_input_size(child));
            // An empty stream has no last byte to add to the sum, so it is skipped.
            if (size) {
                std::vector<std::uint8_t> data(size);
                gsf_input_read(child, size, data.data());
                *bytes += data[size - 1];
            }
        }
        g_object_unref(child);
    }
}

inline void ReadEveryGsfStream(const std::string& path, std::size_t* bytes) {
    GsfInput* input = gsf_input_stdio_new(path.c_str(), nullptr);
    GsfInfile* ole = gsf_infile_msole_new(input, nullptr);
    CollectGsfStreams(ole, bytes);
    g_object_unref(ole);
    g_object_unref(input);
}

// Taken by value because nth_element reorders it; an even count gives the upper middle, so 1, 2,
// 3, 4 yields 3.
inline double MedianSeconds(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}
