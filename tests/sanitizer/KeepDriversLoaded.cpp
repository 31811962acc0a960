// Linked only into sanitizer builds. The GL driver is a library the GL loader opens and closes
// itself; once closed, the leak checker cannot name the driver's own leftovers and reports them as
// leaks of an unknown module. Refusing to unload driver modules keeps them named, so the
// suppressions file can tell them from ours.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" int dlclose(void* handle)
{
    link_map* library = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &library) == 0 && library && library->l_name &&
        std::strstr(library->l_name, "_dri.so"))
        return 0;
    using Close = int (*)(void*);
    static const auto close = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    return close(handle);
}
