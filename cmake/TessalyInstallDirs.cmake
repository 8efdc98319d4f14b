# Where an installed Tessaly puts its files, relative to the prefix. The plugin folder is one
# fixed path for every prefix, so the host can find it relative to its own binary.
include(GNUInstallDirs)

foreach(dir BINDIR MANDIR DATAROOTDIR DOCDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix")
    endif()
endforeach()

if(CMAKE_LIBRARY_ARCHITECTURE)
    set(tessaly_default_plugindir "lib/${CMAKE_LIBRARY_ARCHITECTURE}/zorvane/plugins")
else()
    set(tessaly_default_plugindir "lib/zorvane/plugins")
endif()
set(TESSALY_INSTALL_PLUGINDIR "${tessaly_default_plugindir}" CACHE STRING
    "Folder of the host's plugin modules, relative to the install prefix")
if(IS_ABSOLUTE "${TESSALY_INSTALL_PLUGINDIR}")
    message(FATAL_ERROR "TESSALY_INSTALL_PLUGINDIR must be relative to the prefix")
endif()

# The host computes the plugin folder from its own location at run time.
file(RELATIVE_PATH TESSALY_PLUGIN_DIR_FROM_BINARY
     "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${TESSALY_INSTALL_PLUGINDIR}")
