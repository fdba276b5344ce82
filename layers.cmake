# The source folders are layers. Each entry is one folder, lowest first, and
# after the colon the folders below it that its code may include (and that
# its library links): nothing else, neither up nor sideways. The build makes
# one library per folder from this table, and tests/check-layers.cmake fails
# on any include of a folder that its entry does not name.
set(VEXLORIN_LAYERS
  "program:"
  "posix:"
  "paths:"
  "settings:program,posix"
  "x11:"
  "desktop:program,posix,x11"
  "controls:x11"
  "browse:paths"
  "picture:program,posix,x11"
  "player:program,posix,paths,x11,desktop,picture"
  "playlist:program,settings,controls,browse"
  "about:program,controls"
  "app:program,posix,paths,settings,x11,desktop,controls,picture,player,playlist,about"
)

# No folder holds more than this share of the product code (percent of its
# lines): past it, a folder is doing two things.
set(VEXLORIN_LAYER_MAX_SHARE 30)

# One entry of the table as a folder and the list of folders it may use.
function(vexlorin_layer_entry entry folder_var uses_var)
  string(FIND "${entry}" ":" colon)
  string(SUBSTRING "${entry}" 0 ${colon} folder)
  math(EXPR rest "${colon} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 uses)
  string(REPLACE "," ";" uses "${uses}")
  set(${folder_var} "${folder}" PARENT_SCOPE)
  set(${uses_var} "${uses}" PARENT_SCOPE)
endfunction()
