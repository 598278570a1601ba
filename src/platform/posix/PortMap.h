#pragma once
// COM names on this machine. Port index n is "COM" + (n + 1), as users know it.
// An index maps to a device through the port map, a folder of symbolic links
// $TORVANE_CONFIG_DIR/ports/COM<n> -> device. Entries there win. Without one,
// the built-in defaults hold:
//
//   COM1  .. COM32   /dev/ttyS0   .. /dev/ttyS31
//   COM33 .. COM64   /dev/ttyUSB0 .. /dev/ttyUSB31
//   COM65 .. COM96   /dev/ttyACM0 .. /dev/ttyACM31
//
// so the same device always gets the same COM name.
//
// Beside an entry, COM<n>.paced may name the device the entry was made for
// as a paced line (see MapPort): a pseudo-terminal standing for a UART.
//
// An entry naming a pseudo-terminal lives as long as that terminal: once the
// terminal is gone, or its number has gone to a newer terminal, the entry is
// stale. Readers pass over a stale entry (the default holds again) and take
// it away.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SerialDevice.h"

namespace torvane::posix {

// $TORVANE_CONFIG_DIR, else $XDG_CONFIG_HOME/torvane, else ~/.config/torvane.
std::filesystem::path ConfigDir();
std::filesystem::path PortMapDir();

// The device path a port index opens: the port map's entry, else the default.
// Nothing for an index outside 0..256 or without a default.
std::optional<std::filesystem::path> DevicePathOfPort(int portIndex);
// The built-in default alone.
std::optional<std::filesystem::path> DefaultDevicePath(int portIndex);

// The port index of a device: the port map entry pointing at it (its link or
// its resolved target), else the built-in default. Nothing when neither names it.
std::optional<int> PortIndexOfDevice(const std::filesystem::path& device);

// Points COM<index+1> at `target` (replacing an earlier entry). Returns an
// empty text on success, else why it failed. Writers at the same time each
// use a temporary link of their own; the last one's entry stands.
// With PortPacing::Paced it then writes COM<n>.paced naming `target`, so that
// the port opens as a paced line (PacedTarget); without, any such mark of the
// name is taken away first.
std::string MapPort(int portIndex, const std::filesystem::path& target,
                    PortPacing pacing = PortPacing::AsDevice);

// Takes COM<index+1> away when it still points at `target` (what MapPort was
// given); an entry pointing anywhere else stays, whoever made it. Its paced
// mark goes with it.
void UnmapPort(int portIndex, const std::filesystem::path& target);

// The device COM<index+1> was mapped to as a paced line: the target its
// COM<n>.paced names, while the entry still points there, is not stale, and
// was made no later than the mark (a link made by hand since is not paced).
// Nothing otherwise, so a mark left behind never makes another device paced.
std::optional<std::filesystem::path> PacedTarget(int portIndex);

// True for a stale entry (see above): a link to a path below /dev/pts/ that
// is gone, or that a terminal made after the link now holds. It is taken
// away (where the folder may be written), with its paced mark.
bool ForgetIfStale(const std::filesystem::path& entry);

// Writes `text` as the port map's file `name` (COM33.id) through a
// temporary file of this writer's own: a reader sees the old text or the new.
// Empty on success, else why it failed.
std::string WritePortMapFile(const std::string& name, std::string_view text);

}  // namespace torvane::posix
