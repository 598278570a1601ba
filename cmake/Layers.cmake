# The layers of the tree, bottom to top. CMakeLists.txt builds one target per
# layer from this table, and cmake/CheckLayers.cmake refuses any include the
# table does not allow; both read it, so they cannot drift apart.
#
# For each layer:
#   layer_<name>_dir      the folder it holds, below the source tree
#   layer_<name>_public   the layers its headers expose to whoever uses it
#   layer_<name>_private  the layers only its sources use
#   layer_<name>_system   the system headers it may include: qt, win32, posix
# A layer names only layers listed before it, so the order has no cycle; an
# include may name the layer itself or any layer it reaches through these.
set(TORVANE_LAYERS
  formats platform posix win32
  images serial net shell bootloader ui station
  cli qt win32ui
  mkimage bootsim bench)

# The text formats the core and the platform both speak.
set(layer_formats_dir src/formats)
# The platform's interfaces: the files directly in src/platform.
set(layer_platform_dir src/platform)
# One implementation per operating system; the build takes one of them.
set(layer_posix_dir src/platform/posix)
set(layer_posix_public platform)
set(layer_posix_private formats)
set(layer_posix_system posix)
set(layer_win32_dir src/platform/win32)
set(layer_win32_public platform)
set(layer_win32_private formats)
set(layer_win32_system win32)

# The core, no Qt and no operating-system header. images and serial need
# nothing of the core; the protocol (bootloader) drives a port and sends images.
set(layer_images_dir src/images)
set(layer_serial_dir src/serial)
set(layer_serial_public formats platform)
set(layer_net_dir src/net)
set(layer_net_public platform)
set(layer_shell_dir src/shell)
set(layer_shell_public platform)
set(layer_shell_private images)
set(layer_bootloader_dir src/bootloader)
set(layer_bootloader_public images platform serial)
# What each window does, apart from drawing.
set(layer_ui_dir src/ui)
set(layer_ui_public bootloader net platform serial shell)
set(layer_ui_private formats images)
# Several update runs at once, one per port.
set(layer_station_dir src/station)
set(layer_station_public bootloader shell ui)
set(layer_station_private formats images platform serial)

# The front ends; none includes another.
set(layer_cli_dir src/cli)
set(layer_cli_private bootloader formats images net platform serial shell station ui)
set(layer_qt_dir src/qt)
set(layer_qt_public bootloader images platform serial station ui)
set(layer_qt_private formats net shell)
set(layer_qt_system qt)
set(layer_win32ui_dir src/win32ui)
set(layer_win32ui_public bootloader images platform serial station ui)
set(layer_win32ui_private formats net shell)
set(layer_win32ui_system win32)

# Beside the product. The packer writes the product's data for the images
# layer, so it may use only what the images headers define inline.
set(layer_mkimage_dir tools/mkimage)
set(layer_mkimage_public images)
# The simulator models the module, not the host: it never sees the protocol
# code it is there to test, only the images, the platform's far end of a
# line, and (its main) the version and the packer.
set(layer_bootsim_dir tools/bootsim)
set(layer_bootsim_public images platform)
set(layer_bootsim_private shell mkimage)
# The benchmarks and the soak drive whole programs and processes; they are
# POSIX harnesses, never built for Windows, so they may call POSIX directly.
set(layer_bench_dir bench)
set(layer_bench_private bootloader formats images net platform serial shell station ui bootsim)
set(layer_bench_system posix)
set(layer_bench_also tests/support)  # the tests' temporary settings folder

# Everything a layer may include: itself and all it reaches.
function(torvane_layer_reach layer out)
  set(seen ${layer})
  set(todo ${layer_${layer}_public} ${layer_${layer}_private})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST seen)
      list(APPEND seen ${next})
      list(APPEND todo ${layer_${next}_public} ${layer_${next}_private})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
