// Model files the importer's process cannot or may not import are refused with the file named and
// what is wrong with it in words: no regular file, too large to read, or asking for more memory
// than the process may take.
#include "core/Exception.h"
#include "drawables/ModelImport.h"
#include "gl/ModelFixture.h"
#include "gl/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

TEST(ModelImport, FilesThatCannotBeImportedAreRefusedSayingWhy)
{
    TempFolder folder("quenlo-model-import");
    ASSERT_EQ(mkfifo((folder.path / "pipe.ase").c_str(), 0600), 0);
    // Sparse: a file of that size, not that much disk.
    folder.write("huge.ase", AseQuad("Phong", "bark.png"));
    std::filesystem::resize_file(folder.path / "huge.ase", MaxModelFileBytes + (10u << 20));
    // A quad that claims 400 million vertices: 4.8 GB of positions before a line of them is read.
    folder.write("greedy.ase", std::regex_replace(AseQuad("Phong", "bark.png"), std::regex("MESH_NUMVERTEX 4"),
                                                  "MESH_NUMVERTEX 400000000"));
    const std::pair<const char*, const char*> cases[] = {
        {"pipe.ase", "is a named pipe, not a regular file"},
        {"huge.ase", "is 278.9 MB, more than the 268.4 MB a model file may hold"},
        {"greedy.ase", "is damaged or too large (its importer needed more than the 4.3 GB of memory it may take)"},
    };
    for (const auto& [name, problem] : cases) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = folder.path / name;
        try {
            ImportModelFile(file);
            ADD_FAILURE() << "imported";
        } catch (const quenlo::Error& e) {
            EXPECT_EQ(e.advice, quenlo::FileAdvice(file, "model", problem));
            EXPECT_EQ(std::string(e.what()), "Could not load model '" + file.string() + "': the file " + problem);
        }
    }
}
