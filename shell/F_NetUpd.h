#pragma once
// The language-update dialog: the packs the update server offers beside the installed languages;
// Refresh fetches the server's list, Install fetches the chosen pack and puts it in place. Its
// texts are the language list's Items, taken each time it is shown.
#include <QDialog>
#include <QString>
#include <functional>

#include "lang/LangPackInstall.h"
#include "shell/NetFetch.h"
#include "ui_F_NetUpd.h"

namespace ferrolite {

namespace platform {
class Prompt;
}
class TLangList;
class TFrm_NetWait;

class TFrm_NetUpdate final : public QDialog {
  Q_OBJECT

 public:
  // The server's list is a few lines per language.
  static constexpr qint64 kMaxListBytes = 64 * 1024;

  // Items of `langues`, by index.
  enum TItem : int {
    AvailableTitle,
    Downloadable,
    InstalledTitle,
    RefreshButton,
    InstallButton,
    CloseButton,
    PleaseWait,
    NotFoundOnNet,
    UpdateSuccess,
    AlreadyUpdated,
    DownloadAnyway,
    CannotConnect,
    AvailHint,
    InstalledHint,
    RefreshHint,
    InstallHint,
    CloseHint,
    DialogCaption,
    Fetching,
    Receiving,
    MakingBackup,
    Renaming,
    Installing
  };

  // `options` and `langues` must outlive the dialog.
  TFrm_NetUpdate(TLangList& langues, const TNetOptions& options, QWidget* parent = nullptr);

  // Messages (a message box unless a test answers).
  platform::Prompt* Prompt = nullptr;
  // How a fetched pack is put in place (a test may make its rename fail).
  TPackInstaller Installer;

  TFrm_NetWait& Wait() { return *FWait; }
  TNetFetch& Http() { return *FHttp; }

  // The texts, the installed list and the layout, as at every showing.
  void FormShow();
  void Bt_RefreshClick();
  void LB_AvailClick();
  void Bt_InstallClick();

  Ui::Frm_NetUpdate ui;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString Item(TItem item) const;
  void FillAvailable();
  void FillInstalled();
  void SetBusy(bool busy);
  void ShowFailure(const QString& separator, const QString& reason);
  void Tell(const QString& text);
  void OnListDone(const TFetchResult& result);
  void OnPackDone(const TFetchResult& result, const QString& fileName, std::uint16_t langId);

  TLangList& FLangues;
  TNetFetch* FHttp = nullptr;
  TFrm_NetWait* FWait = nullptr;
};

}  // namespace ferrolite
