# SPDX-License-Identifier: MIT
# The Debian package: `cpack` over the install rules. Its dependencies are found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME usbpanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "usbpanel developers <usbpanel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "puts a picture onto an 800 x 480 USB display panel")
# Debian wants the extended description in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "usbpanel opens a JPEG or BMP picture, fits it to the 800 x 480 pixels of a"
  "colour display panel attached over USB (vendor 0x1981, product 0x1112) and"
  "downloads it, and steps the panel's brightness, contrast and saturation."
  ""
  "The package holds the window (usbpanel), the command line (usbpanel-cli) and a"
  "udev rule that lets the local desktop user and the members of the group plugdev"
  "open the panel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${USBPANEL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Appended to by dpkg-shlibdeps' libraries. Without a CJK font every Chinese caption is a row of boxes.
list(JOIN USBPANEL_CJK_FONT_PACKAGES " | " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The window runs natively in a Wayland session with Qt's Wayland platform, and under XWayland without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
