// Writes the demo content that ships beside the program: a small sound library synthesised here
// and a demo project that uses it. Run by the build: make_demo_content <DemoContent folder>.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "demo_project.h"
#include "demo_sounds.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryName = "Quorvane Demo Sounds";
constexpr const char* kProjectName = "Demo Door Scene";

bool MakeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) std::fprintf(stderr, "Could not create %s: %s\n", folder.c_str(), ec.message().c_str());
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_content <output folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code ec;
    fs::remove_all(root, ec);  // a fresh tree, so sounds dropped from the list do not linger
    const fs::path library = root / "Libraries" / kLibraryName;
    const fs::path project = root / "Projects" / kProjectName;
    if (!MakeFolder(library) || !MakeFolder(project)) return 1;
    if (!WriteDemoSounds(library.string())) return 1;
    if (!WriteDemoProject((project / (std::string(kProjectName) + ".qvproj")).string())) return 1;
    return 0;
}
