# The launcher's resources: the icon is written from its text pixel map by make_icon.py and
# compiled with windres into an object that is linked into the program. Nothing else goes into
# the resource section (no version block, manifest, dialogs, menus or string tables).
#
# A publisher's own icon replaces it with ZORVA_SETUP_ICON=app.ico: the file is compiled as it
# is, every image of it, into the same icon group 128.
find_program(ZORVA_PYTHON3 python3 REQUIRED)
set(ZORVA_SETUP_ICON "" CACHE FILEPATH "An icon file (.ico) for Setup.exe instead of the built-in one")

function(zorva_add_launcher_resources target)
  set(source ${PROJECT_SOURCE_DIR}/launcher/resources)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources)
  if(ZORVA_SETUP_ICON)
    get_filename_component(icon ${ZORVA_SETUP_ICON} ABSOLUTE)
    if(NOT EXISTS ${icon})
      message(FATAL_ERROR "ZORVA_SETUP_ICON: ${ZORVA_SETUP_ICON}: no such file")
    endif()
    add_custom_command(
      OUTPUT ${out}/setup.ico
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${CMAKE_COMMAND} -E copy ${icon} ${out}/setup.ico
      DEPENDS ${icon}
      COMMENT "Taking the launcher's icon from ${ZORVA_SETUP_ICON}"
      VERBATIM)
  else()
    add_custom_command(
      OUTPUT ${out}/setup.ico
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${ZORVA_PYTHON3} ${source}/make_icon.py ${source}/setup_icon.txt ${out}/setup.ico
      DEPENDS ${source}/make_icon.py ${source}/setup_icon.txt
      COMMENT "Writing the launcher's icon"
      VERBATIM)
  endif()
  add_custom_command(
    OUTPUT ${out}/setup_resources.obj
    COMMAND ${CMAKE_RC_COMPILER} -I ${out} -O coff ${source}/setup.rc ${out}/setup_resources.obj
    DEPENDS ${source}/setup.rc ${out}/setup.ico
    COMMENT "Compiling the launcher's resources"
    VERBATIM)
  set_source_files_properties(${out}/setup_resources.obj PROPERTIES EXTERNAL_OBJECT TRUE
                                                                    GENERATED TRUE)
  target_sources(${target} PRIVATE ${out}/setup_resources.obj)
endfunction()
