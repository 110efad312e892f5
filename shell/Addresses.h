#pragma once
// The vendor's addresses the windows show and open. They are settings under
// "Software\QAR\Ferrolite\Options", so a mirrored or rebranded build needs no new texts; looking
// them up never creates the key.
#include <string>
#include <string_view>

namespace ferrolite {

struct TAddressSetting {
  std::string_view Name;
  std::string_view Default;
};

inline constexpr std::string_view kOptionsKey = "Software\\QAR\\Ferrolite\\Options";
inline constexpr TAddressSetting kSupportAddress{"SupportAddress", "support@ferrolite.org"};
inline constexpr TAddressSetting kVersionFileUrl{"VersionFileUrl", "https://www.ferrolite.org/update/FlUpd.txt"};
inline constexpr TAddressSetting kInstallerUrl{"InstallerUrl",
                                               "https://www.ferrolite.org/update/ferrolite-setup.tar.gz"};
inline constexpr TAddressSetting kVendorSite{"VendorSite", "https://www.ferrolite.org/"};
inline constexpr TAddressSetting kWriterSite{"WriterSite", "https://www.quillstone.org/"};
// The version check opens this page when the server has a newer version.
inline constexpr TAddressSetting kDownloadPage{"DownloadPage", "https://www.ferrolite.org/download.htm"};
// The folder of the language packs: the list "FLALL.SPK" and the packs "FL0000xxxx.SPK".
inline constexpr TAddressSetting kLanguagePacksUrl{"LanguagePacksUrl", "https://www.ferrolite.org/LANGPACK"};

// The stored value, or the default when there is none.
std::string ReadAddress(const TAddressSetting& setting);

}  // namespace ferrolite
