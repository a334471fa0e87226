# SPDX-License-Identifier: MIT
# usbpanel_render_icon(SIZE OUTPUT): the program's icon drawing rendered to a SIZE x SIZE PNG at OUTPUT,
# for the installed icon theme and for the copy built into the window programs.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(USBPANEL_ICON_DRAWING ${CMAKE_CURRENT_LIST_DIR}/icons/usbpanel.svg)

function(usbpanel_render_icon size output)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${output} ${USBPANEL_ICON_DRAWING}
    DEPENDS ${USBPANEL_ICON_DRAWING})
endfunction()
