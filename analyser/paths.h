#pragma once
// Record paths as the analyser composes them, DOS style
// ("c:\vexa\group1\Vexa7.dat"), and the host file they stand for. Drive C:
// is a host folder (the --drive-c option, else the home folder); each
// backslash separates two components, and each component is found among
// the folder's entries without regard to letter case, Latin and Cyrillic
// alike, as DOS found VEXA7.DAT when Vexa7.dat was asked for.

#include <string>
#include <string_view>

namespace analyser {

// The host path of a DOS path (CP866) on drive C:, `drive_c` being the host
// folder of the drive. A leading "c:" (either case) names the drive; the
// path is always taken from the drive's root.
// - Backslashes, and slashes as DOS also accepted them, separate components;
//   empty components and "." are skipped, so "c:\vexa\\Vexa7.dat" is
//   c:\vexa\Vexa7.dat.
// - ".." goes up one folder as on DOS, but never above the drive's root: the
//   typed answers are used verbatim and may hold "..", and no answer may
//   reach a file outside the folder that stands for drive C:.
// - Each component becomes its UTF-8 host name: an entry of exactly that
//   name is preferred, else the entries that equal it without regard to
//   case, in byte order of their names; the first spelling under which the
//   whole path exists is taken. When none exists, the result is the part
//   that exists (first spelling each time) and the rest as typed, so that it
//   names the file that was looked for.
// The file system is only read, never changed.
std::string host_path(std::string_view dos_path, const std::string& drive_c);

}  // namespace analyser
