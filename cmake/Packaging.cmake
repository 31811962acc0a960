# Debian packages (cpack -G DEB in the build folder): the engine's runtime libraries, their
# development files, and the show with its content. Their dependencies on Debian's packages come
# from dpkg-shlibdeps, plus what is loaded at run time rather than linked.
set(CPACK_PACKAGE_NAME quenlo)
set(CPACK_PACKAGE_VENDOR "The QuenloEngine developers")
set(CPACK_PACKAGE_CONTACT "The QuenloEngine developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGE_FILE_NAME quenlo-${PROJECT_VERSION}-Linux)
set(CPACK_THREADS 0)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development show)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file and the ldconfig trigger for the libraries.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The show links the engine's libraries, which no installed package holds yet: dpkg-shlibdeps
# finds them where the runtime package is staged (its package depends on that one anyway).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_FILE_NAME}/runtime/usr/${CMAKE_INSTALL_LIBDIR})

# A description's first line is the package's synopsis.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "real-time rendering engine for OpenGL 3.3 - runtime libraries
QuenloEngine draws, plays and animates scenes with OpenGL 3.3 and OpenAL. This package holds
one shared library per subsystem (core, platform, scene, gpu, text, sound, render, drawables,
terrain, particles, anim) and the model importer's own process.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquenlo${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "real-time rendering engine for OpenGL 3.3 - development files
The engine's headers, its CMake package (find_package(QuenloEngine), with the targets
Quenlo::quenlo and one per module) and its pkg-config file (quenlo).")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquenlo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# What the installed headers and the CMake package ask for.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libboost-program-options-dev, libboost-dev, libglm-dev, libglew-dev, libgl-dev")

set(CPACK_DEBIAN_SHOW_DESCRIPTION "island in the sea rendered in real time - a self-running show
Ondrevia flies a camera over an island with palms, a volcano and a floating duck, with 3D
sound and music, in 140 seconds that a viewer can take over with a free-fly camera. It
records itself to MP4 and benchmarks itself.")
set(CPACK_COMPONENT_SHOW_DEPENDS runtime)
set(CPACK_DEBIAN_SHOW_PACKAGE_NAME ondrevia)
set(CPACK_DEBIAN_SHOW_PACKAGE_SECTION games)
# Loaded or run, not linked: the GL driver, the fonts it looks up, Xvfb for a run without a display.
set(CPACK_DEBIAN_SHOW_PACKAGE_DEPENDS
  "libgl1-mesa-dri, fonts-dejavu-core, fonts-dejavu-extra, fonts-liberation, xvfb, xauth")
set(CPACK_DEBIAN_SHOW_PACKAGE_RECOMMENDS "ffmpeg")

# Each package's description begins with its own synopsis: no project-wide one goes before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
include(CPack)
