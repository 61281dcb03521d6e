// meadow-make-meshes OUTDIR: writes the seven models as OUTDIR/Scenes/<name>.obj.
#include <cstdio>
#include <filesystem>
#include <string>

#include "sceneModels.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: meadow-make-meshes OUTDIR\n");
        return 2;
    }
    for (const SceneModel& model : sceneModels()) {
        // model.member is a path relative to OUTDIR, so its parent directories are made first.
        std::filesystem::path path = std::filesystem::path(argv[1]) / model.member;
        std::error_code error;
        // The error_code overload keeps this from throwing: an existing directory is fine, and a
        // real failure shows up when fopen fails below.
        std::filesystem::create_directories(path.parent_path(), error);
        std::string text = model.make().toObj();
        // Binary mode writes the '\n' line endings unchanged, so the file bytes match the text
        // exactly.
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "meadow-make-meshes: cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}
