# The launcher's resources: the icon is written from its text pixel map by make_icon.py and
# compiled with windres into an object that is linked into the program. Nothing else goes into
# the resource section (no version block, manifest, dialogs, menus or string tables).
find_program(ZORVA_PYTHON3 python3 REQUIRED)

function(zorva_add_launcher_resources target)
  set(source ${PROJECT_SOURCE_DIR}/launcher/resources)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources)
  add_custom_command(
    OUTPUT ${out}/setup.ico
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${ZORVA_PYTHON3} ${source}/make_icon.py ${source}/setup_icon.txt ${out}/setup.ico
    DEPENDS ${source}/make_icon.py ${source}/setup_icon.txt
    COMMENT "Writing the launcher's icon"
    VERBATIM)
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
