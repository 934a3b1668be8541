#pragma once
// Files from outside built to cost the reader far more than their size: provenance blocks whose few
// bytes ask for millions of records, and an AAF whose entries all hold one essence. Shared by the
// tests of each reader and by the program's table of hostile inputs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// How many empty objects ("{}", three bytes each with their comma) it takes for the records they ask
// for to be over the record budget of their own text; layers or events.
std::size_t FloodCount(bool layers);

// An iXML document whose manifest holds one event and FloodCount(true) empty layers, deflated.
std::string FloodedManifestIXML();
// An iXML document whose recipe holds FloodCount(false) empty events.
std::string FloodedRecipeIXML();

// Writes an AAF of `entries` file mobs, each with its own master mob and composition clip, named
// `name`, and each with embedded essence of exactly `essence` (16-bit stereo PCM at 48 kHz): the
// essence a crafted file points every entry at. False when the file could not be written.
bool WriteOneEssenceAaf(const std::string& path, int entries, const std::string& name,
                        const std::vector<std::uint8_t>& essence);

// The bytes of the regular files below `folder` (0 when it does not exist).
std::uint64_t FolderBytes(const std::string& folder);

// The growth of this process's resident memory over a stretch of a test: the kernel's peak is reset
// when it is made (writing 5 to /proc/self/clear_refs) and read when asked.
class MemoryPeak {
public:
    MemoryPeak();
    bool known() const { return known_; }
    // The peak resident size since it was made, less the resident size then; 0 when not known.
    std::uint64_t GrowthBytes() const;

private:
    bool known_ = false;
    std::uint64_t startKiB_ = 0;
};

}  // namespace qvtest
