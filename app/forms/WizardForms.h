#pragma once
// The wizard's windows as the program creates them, for the tools that need their texts or their
// pictures (language files, screenshots): the main window, whose engine sees virtual drives only
// (one with the demo disc unless the tool names others) and never the machine's drives, then its
// dialogs, and the legal notice. Every one
// is a root of the window's language list, so a language file reads and writes all of them.
#include <QList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "emu/VirtualDriveConfig.h"
#include "shell/AboutBox.h"
#include "shell/FRM_Freezed.h"
#include "shell/FRM_Main.h"
#include "shell/Frm_AspiPb.h"
#include "shell/U_Legal.h"

namespace ferrolite::forms {

class WizardForms {
 public:
  // Needs a QApplication. Throws what the main window throws when its engine cannot be created.
  WizardForms();
  // The same with these drives instead of the demo drive.
  explicit WizardForms(std::vector<emu::VirtualDriveConfig> drives);
  ~WizardForms();
  WizardForms(const WizardForms&) = delete;
  WizardForms& operator=(const WizardForms&) = delete;

  TFm_Main& Main() { return *FMain; }
  TLegalNag& Legal() { return *FLegal; }
  TFRM_Freezed& Freezed() { return *FFreezed; }
  TFrm_AspiPb& AspiPb() { return *FAspiPb; }
  TAboutBox& About() { return *FAbout; }
  // The dialogs in a fixed order (the legal notice first).
  QList<QDialog*> Dialogs() const;

 private:
  // Declared before the dialogs so that it goes last: it owns them as their Qt parent, and a
  // dialog deleted first leaves its parent's list.
  std::unique_ptr<TFm_Main> FMain;
  std::unique_ptr<TFRM_Freezed> FFreezed;
  std::unique_ptr<TFrm_AspiPb> FAspiPb;
  std::unique_ptr<TAboutBox> FAbout;
  std::unique_ptr<TLegalNag> FLegal;
};

// Points XDG_CONFIG_HOME and XDG_DATA_HOME at a fresh temporary folder while it lives, so that
// the windows' settings, the drive probes' marks and any language file written go there and the
// user's own are neither read nor touched. The previous values come back at its end.
class ScratchUserFolders {
 public:
  ScratchUserFolders();
  ~ScratchUserFolders();
  ScratchUserFolders(const ScratchUserFolders&) = delete;
  ScratchUserFolders& operator=(const ScratchUserFolders&) = delete;

 private:
  QTemporaryDir FDir;
  QByteArray FOldConfig;
  QByteArray FOldData;
  bool FHadConfig = false;
  bool FHadData = false;
};

}  // namespace ferrolite::forms
