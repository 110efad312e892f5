#include "shell/MainTables.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "shell/Addresses.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr int kTsSupportSentence = 11;
constexpr int kTsVersionFile = 38;
constexpr int kTsInstaller = 43;

// Language files translate the tables item by item: order and length are fixed, including the
// items nothing shows. Empty entries are filled from the settings.
// clang-format off
constexpr auto kTsEnglish = std::to_array<std::string_view>({
    "There is not enough free space on that drive to receive the image file.",  // 0
    "You need additional %S free.",  // 1
    "IDLE - Please push Read button",  // 2
    "Not started",  // 3
    "There is no instance of CD Read engine. The program must quit now.",  // 4
    "SET TIMEOUT",  // 5
    "LOAD MEDIA",  // 6
    "READ TOC",  // 7
    "TEST READ DATA",  // 8
    "TEST READ AUDIO",  // 9
    "has caused an external exception, with the message \"%s\".",  // 10
    {},  // 11: built from the settings
    "Unable to read the CD contents. This CD is unlikely to be readable in any way.",  // 12
    "This drive can't extract data properly. Please use another CD unit.",  // 13
    "This drive can't extract audio properly. Please use another CD unit.",  // 14
    "Your CD reports it shall not read accurate Audio data. "
    "Use a better CD unit or you'll get poor quality audio.",  // 15
    "It's not possible to read CD contents, the cause is indeterminate. FL3 can't dump this CD.",  // 16
    "The files can't be written on the current destination. Please change of destination.",  // 17
    "Elapsed time : %s ",  // 18
    "- Estimated remaining time : %s - Overall bitrate : %s/sec (%2.1f)",  // 19
    "Bad Sector count : %d",  // 20
    "Problem: The CD might be stuck in the drive. You may need to reboot...",  // 21
    "Can't load/detect the CD...",  // 22
    "CD drive is not ready...",  // 23
    "This drive can't read DATA",  // 24
    "This drive shall read DATA",  // 25
    "Audio CD, no data track(s)",  // 26
    "This drive can't read AUDIO",  // 27
    "This drive is AUDIO accurate",  // 28
    "This drive is AUDIO inaccurate",  // 29
    "This drive shall read AUDIO",  // 30
    "Data CD, no audio track(s)",  // 31
    "Image Size:",  // 32
    "CD TOC succesfully saved.",  // 33
    "Engine Started",  // 34
    "Please choose an extraction method before dumping the CD",  // 35
    "By default, The CD will be dumped into ISO / CUE files at location \"%s\"",  // 36
    "Please type a filename before trying to dump the CD.",  // 37
    {},  // 38: built from the settings
    "The internet connection has failed. Maybe you shall try again later.",  // 39
    "Your version is NEWER than our : It denotes a problem ...",  // 40
    "Your version is OLDER than the current internet version.",  // 41
    "Click OK to start downloading the new release.",  // 42
    {},  // 43: built from the settings
    "Your version is up to date. No upgrades are necessary.",  // 44
    "Wait for the CD to be parsed",  // 45
    "The internet update feature has failed. Either there is no NET connection available,",  // 46
    "or Ferrolite hasn't been able to use your internet installation (wrong or obsolete ?).",  // 47
    "No CD Units where detected in your computer. ",  // 48
    "An ATAPI / SCSI compatible CD Unit  is needed.",  // 49
    "+ Cd Text",  // 50
    "P-W Sub. supported",  // 51
    "P-W Sub. not supported",  // 52
    "P-W Sub. not required",  // 53
    "CD detection in progress ...",  // 54
    "'It has been impossible to gain exclusive access to the CD device, because another application use it.",  // 55
    "In that case, auto-inset notification can cause problem to the extraction.",  // 56
    "Continue at your own risk ...",  // 57
    "Alt. read supported",  // 58
    "Alt. read not supported",  // 59
    "Alt. read not required",  // 60
    "P-Q Sub. supported",  // 61
});
constexpr auto kTsCdEnglish = std::to_array<std::string_view>({
    "This drive doesn't support the LOAD CD command.",  // 0
    "Please load the CD manually and press the OK button.",  // 1
    "No CD in drive. Insert a CD and press retry, ",  // 2
    "or cancel the operation.",  // 3
    "Sensing gap start",  // 4
    "Ejecting / Reloading CD",  // 5
    "Sensing gap end",  // 6
    "Restarting normal extraction",  // 7
    "Sensing gap end coarse",  // 8
    "Sensing gap end fine",  // 9
    "Bozo read ...",  // 10
    "Reading audio from %.6d to %.6d",  // 11
    "Opening HD file",  // 12
    "Couldn't resume: no ISO file present",  // 13
    "Strange resume: ISO file is too big",  // 14
    "Strange resume: ISO file is too small",  // 15
    "Reading data from %.6d to %.6d",  // 16
    "Restarting at %.6d",  // 17
    "Dump is successful",  // 18
    "Dump aborted at %.6d",  // 19
    "The drive is stuck. I may try the force, but it may result in a system instability.",  // 20
    "Are you sure you really want that ?",  // 21
    "b.",  // 22
    "Kb.",  // 23
    "Mb.",  // 24
    "Gb.",  // 25
    "Tb.",  // 26
    "Drive was not ready, command timed out",  // 27
    "Setting sector size to %d/0x%.2x",  // 28
    "Unable to set proper sectorsize on that drive",  // 29
    "Safely Aborting command (%d) - CD is maybe freezed",  // 30
    "Unable to reserve a %d bytes memory object",  // 31
    "Let's steeple chase ...",  // 32
    "Scanning (%.6d) ...",  // 33
    "Filling ring",  // 34
    "Cd has been removed while reading",  // 35
    "Scanning postgap size (%d)",  // 36
    "Exception %s occured in Read engine",  // 37
    "Control over CD unit regained, restarting extraction ...",  // 38
    "CD ready with Caddy",  // 39
    "No media in CD reader",  // 40
    "Abort request",  // 41
    "Finding REAL end (%.6D)",  // 42
    "Last available sector scan failure",  // 43
    "Finding REAL start (%.6D)",  // 44
    "No media or not Ready",  // 45
    "Some drives has caused Ferrolite to crash. You shall click on",  // 46
    "* Retry if you want to use these drives (Ferrolite might crash)",  // 47
    "* Ignore to skip these drives (they won''t appear in the list)",  // 48
    "* Abort to terminate now.",  // 49
    "Skipped CD Unit(s)",  // 50
    "Ferrolite has determined that the current extraction method may be inappropriate. You can :",  // 51
    "* Click YES to keep the current method",  // 52
    "* Click NO to switch to NIBBLE method",  // 53
    "* Click CANCEL to abort the extraction",  // 54
    "This CD layout has a protection scheme that makes it impossible to read on a PC CD drive.",  // 55
    "Nevertheless FL can read it, it is highly probable that your CD reader could access",  // 56
    "only the first %.2x Min. %.2x Sec. %.2x Frame, and return digital silence after this point.",  // 57
    "Continue at your own risk.",  // 58
    "This CD layout contains a data track after audio tracks (multi-session CD)",  // 59
    "As you can't write multisession in RAW mode, this CD can't be reproduced completely.",  // 60
    "Only the 1st session will be accessible, nothing else after.",  // 61
    "Error writing file %s (Readonly ?)",  // 62
    "Setting read speed",  // 63
    "Unable to find a consistent track",  // 64
    "CD Media removed while reading sector %.6d",  // 65
    "Generating audio silence ...",  // 66
    "Generating empty sectors ...",  // 67
    "Reading after declared CD end (faulty TOC...)",  // 68
});
// clang-format on

static_assert(kTsEnglish.size() == kTsCount);
static_assert(kTsCdEnglish.size() == kTsCdCount);
static_assert(kTsCdEnglish[kTsCdFirstSuffix] == "b." && kTsCdEnglish[kTsCdFirstSuffix + 4] == "Tb.");

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QStringList ToList(std::span<const std::string_view> texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string_view text : texts) list.append(FromUtf8(text));
  return list;
}

TTextStorage* CreateTable(QObject* owner, const QStringList& texts, const char* name) {
  auto* table = new TTextStorage(owner, texts);  // owned by the window
  table->setObjectName(QString::fromLatin1(name));
  return table;
}

}  // namespace

QStringList TsDesignTexts() {
  QStringList texts = ToList(kTsEnglish);
  texts[kTsSupportSentence] = QStringLiteral("Please send this error message by e-mail to %1.")
                                  .arg(QString::fromStdString(ReadAddress(kSupportAddress)));
  texts[kTsVersionFile] = QString::fromStdString(ReadAddress(kVersionFileUrl));
  texts[kTsInstaller] = QString::fromStdString(ReadAddress(kInstallerUrl));
  return texts;
}

QStringList TsCdDesignTexts() { return ToList(kTsCdEnglish); }

TTextStorage* CreateTs(QObject* owner) { return CreateTable(owner, TsDesignTexts(), "Ts"); }

TTextStorage* CreateTsCd(QObject* owner) { return CreateTable(owner, TsCdDesignTexts(), "TsCd"); }

void TranslateEngineMessage(const TTextStorage& tsCd, int n, std::string& text) {
  if (n >= 0 && n < tsCd.Items().size()) text = tsCd.TextAt(n).toStdString();
}

void ApplyByteSizeSuffixes(const TTextStorage& tsCd) {
  ByteSizeSuffixes suffixes;
  for (std::size_t i = 0; i < kByteSizeSuffixCount; ++i) {
    suffixes[i] = tsCd.TextAt(kTsCdFirstSuffix + static_cast<int>(i)).toStdString();
  }
  SetByteSizeSuffixes(suffixes);
}

}  // namespace ferrolite
