# Fails when a source outside the gtk/ folders includes a platform header or one of the
# backend's own headers. Private linking keeps GTK's and WebKit's include folders from the other
# targets, but X11 and fontconfig lie in the system's include folder, where any file finds them.
#   cmake -DSOURCES=<file holding one path a line> -DSTAMP=<file touched when all is well> -P platform_boundary.cmake
file(STRINGS "${SOURCES}" sources)
set(platform "(gtk|gdk|glib|gio|gobject|webkit2|jsc|libsoup|X11|fontconfig|cairo|pango)[/.-]")
set(include "^[ \t]*#[ \t]*include[ \t]*[<\"]")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "${include}(${platform}|shell/gtk/)")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Only the gtk/ folders may include the platform's headers; the rest of the "
                      "program reaches the platform through shell/platform.hpp:${found}")
endif()
file(TOUCH "${STAMP}")
