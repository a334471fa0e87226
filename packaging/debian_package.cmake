# SPDX-License-Identifier: MIT
# The Debian packages: `cpack` over the install rules, one package per install component. Their
# dependencies on other packages are found by dpkg-shlibdeps, but for the libraries opened at run time
# and those among the four, which are written here.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL usbpanel libusbpanel0 libusbpanel-dev)
if(TARGET usbpanel_python)
  list(APPEND CPACK_COMPONENTS_ALL python3-usbpanel)
endif()
set(CPACK_PACKAGE_NAME usbpanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "usbpanel developers <usbpanel@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${USBPANEL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# A shlibs file for every package with a shared library (libusbpanel0 alone has one).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The module links the library of the package beside it, which dpkg-shlibdeps finds in its staging folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/libusbpanel0/usr/${CMAKE_INSTALL_LIBDIR})
set(same_version "(= ${PROJECT_VERSION})")

# Debian wants the extended descriptions in lines of at most 80 characters.
set(CPACK_DEBIAN_USBPANEL_PACKAGE_NAME usbpanel)
set(CPACK_DEBIAN_USBPANEL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_USBPANEL_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
# Libraries opened at run time (common/shared_object.h), where dpkg-shlibdeps cannot see them, are
# depended on by hand, from the version that has every function called: libusb, libpng and libexif by
# the programs and the library, nettle by a virtual panel's transcript (the library's since the command
# line went onto it).
set(run_time_dependencies
    "libusb-1.0-0 (>= 2:1.0.16), libpng16-16 (>= 1.6.2-1), libexif12 (>= 0.6.21-1~), libnettle8")
# Appended to by dpkg-shlibdeps' libraries. Without a CJK font every Chinese caption is a row of boxes.
list(JOIN USBPANEL_CJK_FONT_PACKAGES " | " cjk_fonts)
set(CPACK_DEBIAN_USBPANEL_PACKAGE_DEPENDS "${cjk_fonts}, ${run_time_dependencies}")
# usbpanel-cli links libusbpanel.so.0, which dpkg-shlibdeps finds in the package beside it but without its
# shlibs file, so it gives no dependency on it: the same build's library, as the module's.
string(APPEND CPACK_DEBIAN_USBPANEL_PACKAGE_DEPENDS ", libusbpanel0 ${same_version}")
# The window runs natively in a Wayland session with Qt's Wayland platform, and under XWayland without it.
set(CPACK_DEBIAN_USBPANEL_PACKAGE_RECOMMENDS qt6-wayland)
string(JOIN "\n" CPACK_COMPONENT_USBPANEL_DESCRIPTION
  "puts a picture onto an 800 x 480 USB display panel"
  "usbpanel opens a JPEG or BMP picture, fits it to the 800 x 480 pixels of a"
  "colour display panel attached over USB (vendor 0x1981, product 0x1112) and"
  "downloads it, and steps the panel's brightness, contrast and saturation."
  ""
  "The package holds the window (usbpanel), the command line (usbpanel-cli) and a"
  "udev rule that lets the local desktop user and the members of the group plugdev"
  "open the panel.")

set(CPACK_DEBIAN_LIBUSBPANEL0_PACKAGE_NAME libusbpanel0)
set(CPACK_DEBIAN_LIBUSBPANEL0_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBUSBPANEL0_PACKAGE_DEPENDS "${run_time_dependencies}")
set(CPACK_DEBIAN_LIBUSBPANEL0_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/library/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/debian/library/drop_ldconfig_scripts.cmake)
string(JOIN "\n" CPACK_COMPONENT_LIBUSBPANEL0_DESCRIPTION
  "library for the 800 x 480 USB display panel"
  "libusbpanel finds the colour display panels attached over USB (vendor 0x1981,"
  "product 0x1112), lists them with their ports and serial numbers, fits a"
  "picture (a JPEG, BMP or PNG file, its bytes, or RGB pixels) to the panel and"
  "sends it, and sets and reads the panel's brightness, contrast and saturation."
  ""
  "This package holds the shared library.")

set(CPACK_DEBIAN_LIBUSBPANEL-DEV_PACKAGE_NAME libusbpanel-dev)
set(CPACK_DEBIAN_LIBUSBPANEL-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBUSBPANEL-DEV_PACKAGE_DEPENDS "libusbpanel0 ${same_version}")
string(JOIN "\n" CPACK_COMPONENT_LIBUSBPANEL-DEV_DESCRIPTION
  "library for the 800 x 480 USB display panel - development files"
  "libusbpanel finds the colour display panels attached over USB (vendor 0x1981,"
  "product 0x1112), fits a picture to the panel and sends it, and sets and reads"
  "the panel's display settings."
  ""
  "This package holds the C++20 headers, the pkg-config file usbpanel.pc and the"
  "CMake package (find_package(usbpanel) gives usbpanel::usbpanel).")

# The module is built for the interpreter found (Debian's), so it needs that version of it.
set(CPACK_DEBIAN_PYTHON3-USBPANEL_PACKAGE_NAME python3-usbpanel)
set(CPACK_DEBIAN_PYTHON3-USBPANEL_PACKAGE_SECTION python)
if(TARGET usbpanel_python)
  set(major ${USBPANEL_PYTHON_VERSION_MAJOR})
  math(EXPR next_minor "${USBPANEL_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON3-USBPANEL_PACKAGE_DEPENDS
    "python3 (>= ${major}.${USBPANEL_PYTHON_VERSION_MINOR}~), python3 (<< ${major}.${next_minor}), libusbpanel0 ${same_version}")
endif()
set(CPACK_DEBIAN_PYTHON3-USBPANEL_PACKAGE_SUGGESTS "python3-numpy, python3-pil")
string(JOIN "\n" CPACK_COMPONENT_PYTHON3-USBPANEL_DESCRIPTION
  "Python module for the 800 x 480 USB display panel"
  "The module usbpanel lists the colour display panels attached over USB (vendor"
  "0x1981, product 0x1112) and sends them pictures from Python: files, bytes, PIL"
  "images and numpy arrays, with type stubs for editors.")

include(CPack)
