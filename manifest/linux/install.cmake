# vq_install_desktop_entry(<target>)
# Installs the program with its Linux identity: the executable, the desktop entry named after the
# application identifier (the window class the program sets, so the entry matches its windows)
# and the icons in the hicolor theme under that same name.
include_guard(GLOBAL)

function(vq_install_desktop_entry target)
  # GNUInstallDirs sets the data folder as a plain variable of the scope that includes it, so it
  # is included here, where the install rules are made; the cache alone holds it empty.
  include(GNUInstallDirs)
  set(id "io.varqo.desktop.shop-store")
  set(icons "${CMAKE_SOURCE_DIR}/desktop-icons")
  install(TARGETS ${target} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${CMAKE_SOURCE_DIR}/manifest/linux/${id}.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  foreach(pair "32x32;32x32.png" "128x128;128x128.png" "256x256;128x128@2x.png")
    list(GET pair 0 size)
    list(GET pair 1 file)
    install(FILES "${icons}/${file}" RENAME "${id}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps")
  endforeach()
endfunction()
