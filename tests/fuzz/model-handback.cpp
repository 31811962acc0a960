// What a model importer's process hands back, cut short or garbled as a process that dies while
// writing could leave it: decoded into a model that holds together, or refused.
#include "core/Exception.h"
#include "drawables/ModelImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const ImportedModel model = DecodeModel(std::string(reinterpret_cast<const char*>(data), size));
        for (const ImportedNode& node : model.nodes)
            for (const unsigned mesh : node.meshes)
                if (model.meshes.at(mesh).material >= model.materials.size())
                    __builtin_trap();
    } catch (const quenlo::Error&) {
    }
    return 0;
}
