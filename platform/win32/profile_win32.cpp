// Win32: profile strings through kernel32. The prescribed values of a call
// are read with GetPrivateProfileStringA each; the optional ones come from
// one GetPrivateProfileSectionA per section, whose entries are read with the
// same rules (the platform tests compare the two on every case).
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/profile_rules.h"

namespace kx::os {
namespace {

// Larger than any real section; a section that does not fit is read key by
// key instead.
constexpr DWORD kSectionBufferSize = 32 * 1024;

// The section's entries; its name trimmed as GetPrivateProfileStringA trims
// it (GetPrivateProfileSectionA takes it as given).
const ProfileSection& SectionOf(ProfileFile* file, const char* section_name) {
  const profile::Text trimmed =
      profile::Trim(profile::Text{section_name, section_name + std::strlen(section_name)});
  const std::string name(trimmed.begin, trimmed.end);
  const auto known = std::find_if(file->sections.begin(), file->sections.end(),
                                  [&name](const ProfileSection& s) { return s.name == name; });
  if (known != file->sections.end()) return *known;
  ProfileSection section;
  section.name = name;
  section.entries.resize(kSectionBufferSize);
  const DWORD n = GetPrivateProfileSectionA(name.c_str(), &section.entries[0],
                                            kSectionBufferSize, file->path.c_str());
  // A section cut by the buffer comes back as its size - 2.
  section.complete = n < kSectionBufferSize - 2;
  section.entries.resize(section.complete ? n : 0);
  file->sections.push_back(std::move(section));
  return file->sections.back();
}

}  // namespace

unsigned ReadProfileString(const char* section, const char* key,
                           const char* default_value, char* buffer,
                           unsigned size, const char* path) {
  return GetPrivateProfileStringA(section, key, default_value, buffer, size, path);
}

void OpenProfileFile(const char* path, ProfileFile* file) {
  file->path = path != nullptr ? path : "";
  file->exists = path != nullptr && PathExists(path);
  file->readable = false;
  file->sections.clear();
}

unsigned ReadProfileFileValue(ProfileFile* file, const char* section, const char* key,
                              const char* default_value, char* buffer, unsigned size,
                              bool optional) {
  // A key that begins with ';' is left out of a section's entries (a
  // comment there), though the function finds it.
  if (!optional || section == nullptr || key == nullptr || buffer == nullptr || size == 0 ||
      profile::Trim(profile::Text{key, key + std::strlen(key)}).begin[0] == ';')
    return GetPrivateProfileStringA(section, key, default_value, buffer, size, file->path.c_str());
  const ProfileSection& entries = SectionOf(file, section);
  if (!entries.complete)
    return GetPrivateProfileStringA(section, key, default_value, buffer, size, file->path.c_str());

  using profile::Text;
  const Text wanted = profile::Trim(Text{key, key + std::strlen(key)});
  // Entries "name=value" or a bare "name", each ended by NUL; the first of a
  // name wins, and a bare name gives the default.
  const char* p = entries.entries.data();
  const char* const end = p + entries.entries.size();
  while (p < end) {
    const char* entry_end = static_cast<const char*>(std::memchr(p, '\0', end - p));
    if (entry_end == nullptr) entry_end = end;
    const char* equals = static_cast<const char*>(std::memchr(p, '=', entry_end - p));
    const Text name = profile::Trim(Text{p, equals != nullptr ? equals : entry_end});
    if (name.begin != name.end && profile::SameName(name, wanted)) {
      if (equals == nullptr) break;
      return profile::CopyEntry(profile::Trim(Text{equals + 1, entry_end}), buffer, size);
    }
    p = entry_end + 1;
  }
  return profile::CopyDefault(default_value, buffer, size);
}

}  // namespace kx::os
