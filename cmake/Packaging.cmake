# Debian packages (cpack -G DEB in the build folder): the engine's runtime libraries, their
# development files, and the show with its content. Their dependencies on Debian's packages come
# from dpkg-shlibdeps, plus what is loaded at run time rather than linked.
set(CPACK_PACKAGE_NAME quenlo)
set(CPACK_PACKAGE_VENDOR "The QuenloEngine developers")
set(CPACK_PACKAGE_CONTACT "The QuenloEngine developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime development show)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "QuenloEngine, a real-time rendering engine for OpenGL 3.3: runtime libraries
 One shared library per subsystem (core, platform, scene, gpu, text, sound, render,
 drawables, terrain, particles, anim) and the model importer's own process.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquenlo${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)

set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "QuenloEngine, a real-time rendering engine for OpenGL 3.3: development files
 The engine's headers, its CMake package (find_package(QuenloEngine), targets Quenlo::quenlo
 and one per module) and its pkg-config file (quenlo).")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquenlo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# What the installed headers and the CMake package ask for.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libboost-program-options-dev, libboost-dev, libglm-dev, libglew-dev, libgl-dev")

set(CPACK_COMPONENT_SHOW_DESCRIPTION "Ondrevia, an island in the sea rendered in real time on QuenloEngine
 A self-running show with a scripted camera flight, 3D sound and music, which a viewer can
 take over with a free-fly camera; it records itself to MP4 and benchmarks itself.")
set(CPACK_COMPONENT_SHOW_DEPENDS runtime)
set(CPACK_DEBIAN_SHOW_PACKAGE_NAME ondrevia)
set(CPACK_DEBIAN_SHOW_PACKAGE_SECTION games)
# Loaded or run, not linked: the GL driver, the fonts it looks up, Xvfb for a run without a display.
set(CPACK_DEBIAN_SHOW_PACKAGE_DEPENDS
  "libgl1-mesa-dri, fonts-dejavu-core, fonts-dejavu-extra, fonts-liberation, xvfb, xauth")
set(CPACK_DEBIAN_SHOW_PACKAGE_RECOMMENDS "ffmpeg")

include(CPack)
