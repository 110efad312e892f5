// Page 2: a partial image of the job exists; the user chooses where the copy restarts.
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <array>
#include <fstream>
#include <functional>

#include "codec/ECC.h"
#include "engine/DumpJob.h"
#include "engine/JobFiles.h"
#include "shell/FRM_Main.h"
#include "shell/PG_OpenJob.h"
#include "util/DiskSpace.h"
#include "util/Format.h"

namespace ferrolite {
namespace {

constexpr int kPageStep = 150;
constexpr std::int64_t kDescriptorSector = 166;  // pregap start + 150 + 16: the primary volume descriptor
constexpr std::size_t kDescriptorWindow = 640;
constexpr std::size_t kSearchFrom = 16;
constexpr std::size_t kSearchTo = 512;
constexpr std::array<char, 4> kPrimaryMark{'\x01', 'C', 'D', '0'};
constexpr std::size_t kSystemIdOffset = 8;
constexpr std::size_t kVolumeIdOffset = 40;
constexpr std::size_t kIdLength = 32;

const QColor kSameLabel(0, 255, 0);
const QColor kOtherLabel(255, 0, 0);
const QColor kAudioLabel(0, 194, 250);

// Runs `action` for the events `wanted` picks out of the watched object's; true from `action`
// swallows the event.
class TEventHook final : public QObject {
 public:
  TEventHook(QObject* watched, std::function<bool(QEvent*)> action) : QObject(watched), FAction(std::move(action)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override { return FAction(event); }

 private:
  std::function<bool(QEvent*)> FAction;
};

struct TImageLabel {
  QString label;
  QString subtype;
};

QString Trimmed(const char* bytes) {
  // Volume identifiers are ISO 8859-1; only blanks are padding.
  QString text = QString::fromLatin1(bytes, static_cast<int>(kIdLength));
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  while (text.startsWith(QLatin1Char(' '))) text.remove(0, 1);
  return text;
}

// The label and system of the image's first data track, from its primary volume descriptor.
TImageLabel ReadImageLabel(const std::filesystem::path& image, std::int64_t imageBytes, std::int64_t pregapStart) {
  const std::int64_t at = (pregapStart + kDescriptorSector) * std::int64_t{kSectorSize};
  if (imageBytes < at + std::int64_t{kSectorSize}) return {QStringLiteral("???"), {}};
  std::array<char, kDescriptorWindow> bytes{};
  std::ifstream in(image, std::ios::binary);
  in.seekg(at);
  if (!in.read(bytes.data(), bytes.size())) return {QStringLiteral("???"), {}};
  for (std::size_t k = kSearchFrom; k <= kSearchTo; ++k) {
    if (!std::equal(kPrimaryMark.begin(), kPrimaryMark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(k))) continue;
    TImageLabel found{Trimmed(bytes.data() + k + kVolumeIdOffset), Trimmed(bytes.data() + k + kSystemIdOffset)};
    if (found.subtype.isEmpty()) found.subtype = QStringLiteral("PC CDROM");
    return found;
  }
  return {};
}

// Where the job's partial image goes on: the engine's rule, so that the wizard proposes what the
// command line's resume takes.
std::int64_t ResumeSectors(const QString& jobFile, bool subchannel) {
  return HeldSectors(TJobFiles::Beside(jobFile.toStdString()), subchannel);
}

void Paint(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, colour);
  label->setPalette(palette);
  label->setAutoFillBackground(true);
}

}  // namespace

void TFm_Main::ConnectResumePage() {
  Ui::PG_OpenJob& page = PgOpenJob->ui;
  connect(page.PG2_BtCurrent, &QPushButton::clicked, this,
          [this] { PG2_SetPosition(ResumeSectors(JobFileName, FEngine->ExtractSub())); });
  connect(page.PG2_BtTrackStart, &QPushButton::clicked, this, [this] {
    const TRawToc& toc = FEngine->Toc();
    const std::int64_t held = ResumeSectors(JobFileName, FEngine->ExtractSub());
    std::int64_t start = 0;
    for (std::int64_t n = toc.TrackCount; n >= 1; --n) {
      if (toc.TrackPregapStart(n) <= held) {
        start = toc.TrackPregapStart(n);
        break;
      }
    }
    PG2_SetPosition(start);
  });
  connect(page.PG2_BtCDStart, &QPushButton::clicked, this, [this] { PG2_SetPosition(0); });
  new TEventHook(page.PG2_StPosition, [this](QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_PageUp && key != Qt::Key_PageDown) return false;
    PG2_SetPosition(std::int64_t{PgOpenJob->ui.PG2_StPosition->value()} +
                    (key == Qt::Key_PageUp ? kPageStep : -kPageStep));
    return true;
  });
  // The two position captions act as Back.
  for (QLabel* caption : {page.PG2_LbIsoPosition, page.PG2_LbRestartPosition}) {
    new TEventHook(caption, [this](QEvent* event) {
      if (event->type() != QEvent::MouseButtonRelease) return false;
      if (CurrentPage() == TPage::OpenJob && ui.Bt_Back->isEnabled()) Bt_BackClick();
      return true;
    });
  }
}

void TFm_Main::PG2_SetPosition(std::int64_t value) {
  QSpinBox* position = PgOpenJob->ui.PG2_StPosition;
  position->setValue(static_cast<int>(std::clamp<std::int64_t>(value, position->minimum(), position->maximum())));
}

void TFm_Main::PG_OpenJobShow() {
  Ui::PG_OpenJob& page = PgOpenJob->ui;
  const TRawToc& toc = FEngine->Toc();
  std::int64_t t = 1;
  while (t < toc.TrackCount && toc.IsAudioTrack(t)) ++t;
  const std::int64_t pregapStart = toc.TrackCount > 0 ? toc.TrackPregapStart(t) : 0;

  const std::filesystem::path image = TJobFiles::Beside(JobFileName.toStdString()).image;
  const std::int64_t imageBytes = FileSize64(image);
  ImageSectors = imageBytes / std::int64_t{kSectorSize};
  TImageLabel found = ImageSectors > 0 ? ReadImageLabel(image, imageBytes, pregapStart) : TImageLabel{};

  const std::int32_t total = toc.LastLeadOutLba();
  const double percent = total > 0 ? static_cast<double>(ImageSectors) / total * 100.0 : 0.0;
  const QString discLabel =
      QString::fromLatin1(FEngine->DiscTitle().data(), static_cast<int>(FEngine->DiscTitle().size()));
  QColor colour = kSameLabel;
  if (found.label != discLabel) {
    if (toc.HasDataTracks()) {
      colour = kOtherLabel;
    } else {
      if (found.label.isEmpty()) found.label = QStringLiteral("Audio ?");
      colour = kAudioLabel;
    }
  }
  page.PG2_STISOLabel->setText(found.label);
  page.PG2_STIsoSubType->setText(found.subtype);
  page.PG2_STIsoSize->setText(QString::fromStdString(FormatText("%.6d (%2.2f%%)", {ImageSectors, percent})));
  page.PG2_StCDLabel->setText(discLabel);
  Paint(page.PG2_STISOLabel, colour);
  Paint(page.PG2_StCDLabel, colour);

  page.PG2_StPosition->setRange(0, std::max(total, 0));
  PG2_SetPosition(ResumeSectors(JobFileName, FEngine->ExtractSub()));
  ui.Bt_Next->setEnabled(true);
  ui.Bt_Back->setEnabled(true);
}

QString TFm_Main::ResumeRefusal(std::int32_t startSector) const {
  if (startSector <= 0) return {};
  // The rule the command line applies too: a partial image continues only on its own disc, since
  // the run rewrites the TOC file first and then adds this disc's sectors to that image.
  const TJobFiles files = TJobFiles::Beside(JobFileName.toStdString());
  const QString image = QString::fromStdString(files.image.string());
  TRawToc saved;
  if (!saved.LoadTocFile(files.toc.string()))
    return QStringLiteral(
               "%1 is missing or cannot be read: nothing shows which disc %2 was taken from. "
               "\"Restart all\" starts a new image.")
        .arg(QString::fromStdString(files.toc.string()), image);
  if (const auto difference = DiscDifference(saved, FEngine->Toc()))
    return QStringLiteral(
               "The disc in the drive is not the one %1 was taken from: %2. \"Restart all\" starts a new "
               "image.")
        .arg(image, QString::fromStdString(*difference));
  return {};
}

}  // namespace ferrolite
