// Model files through the importer's own process: whatever the importer does with an input, the
// loading process gets a model that holds together or an error naming the file.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "drawables/ModelImport.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The importer goes by the file's name as much as by its bytes.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool collada = text.find("<COLLADA") != std::string_view::npos || text.starts_with("<?xml");
    const std::filesystem::path file = WriteInput(collada ? "model.dae" : "model.ase", data, size);
    try {
        const ImportedModel model = ImportModelFile(file);
        for (const ImportedMesh& mesh : model.meshes)
            for (const uint32_t index : mesh.indices)
                if (index >= mesh.vertices.size())
                    __builtin_trap();
    } catch (const quenlo::Error&) {
    }
    return 0;
}
