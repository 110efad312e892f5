#include "shell/Frm_AspiPb.h"

#include <gtest/gtest.h>

#include <QTest>

#include "shell/Addresses.h"
#include "shell/DriveFix.h"
#include "support/TempConfigDir.h"

namespace ferrolite {
namespace {

constexpr const char* kNoDrive = "No CD drive was found: plug one in, or switch the virtual drives back on.";
constexpr const char* kCdromGroup =
    "Add your user to the group cdrom (sudo usermod -aG cdrom $USER), then log out and in again.";
constexpr const char* kLoadSg = "Load the SCSI generic driver (sudo modprobe sg), then start Ferrolite again.";
constexpr const char* kBusy = "Close the program that holds the drive, then start Ferrolite again.";

TEST(DriveFixText, NamesOneRemedyPerKindOfReason) {
  struct Case {
    const char* name;
    std::vector<SkippedUnit> skipped;
    std::string fix;
  };
  const Case cases[] = {
      {"nothing skipped", {}, kNoDrive},
      {"group named", {{"/dev/sg1", "permission denied (group cdrom may open it)"}}, kCdromGroup},
      {"group by number",
       {{"/dev/sg1", "permission denied (group 24 may open it)"}},
       "Add your user to the group 24 (sudo usermod -aG 24 $USER), then log out and in again."},
      {"no group known", {{"/dev/sg3", "permission denied"}}, "Give your user read and write access to /dev/sg3."},
      {"sg module missing",
       {{"/sys/class/scsi_generic", "no SCSI generic devices (the sg module is not loaded)"}},
       kLoadSg},
      {"busy", {{"/dev/sg0", "Device or resource busy"}}, kBusy},
      {"no known remedy", {{"/dev/sg2", "no SG_IO support"}, {"virtual drives", "drives.json: unreadable"}}, ""},
      {"two units in one group, then a busy one",
       {{"/dev/sg1", "permission denied (group cdrom may open it)"},
        {"/dev/sg2", "permission denied (group cdrom may open it)"},
        {"/dev/sg3", "Device or resource busy"}},
       std::string(kCdromGroup) + "\n" + kBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DriveFixText(c.skipped), c.fix);
  }
}

TEST(AspiPbDialog, ListsTheSkippedUnitsWithTheFix) {
  TFrm_AspiPb dialog;
  EXPECT_TRUE(dialog.ui.MmSkipped->isHidden()) << "nothing skipped: no empty list";
  EXPECT_EQ(dialog.ui.LbFix->text(), kNoDrive);

  // Markup in a reason stays text.
  dialog.SetSkipped({{"/dev/sg1", "permission denied (group cdrom may open it)"}, {"/dev/sg2", "<b>odd</b>"}});
  EXPECT_FALSE(dialog.ui.MmSkipped->isHidden());
  EXPECT_EQ(dialog.ui.MmSkipped->toPlainText(),
            "/dev/sg1: permission denied (group cdrom may open it)\n/dev/sg2: <b>odd</b>\n");
  EXPECT_EQ(dialog.ui.LbFix->text(), kCdromGroup);
  EXPECT_FALSE(dialog.ui.LbFix->isHidden());

  dialog.SetSkipped({{"/dev/sg2", "no SG_IO support"}});
  EXPECT_TRUE(dialog.ui.LbFix->isHidden()) << "no remedy known: no empty line";
}

TEST(AspiPbDialog, TheLinkOpensTheVendorsAddressAndCloseEndsTheDialog) {
  test::TempConfigDir config;
  TFrm_AspiPb dialog;
  QStringList opened;
  dialog.OpenLink = [&opened](const QString& address) {
    opened.push_back(address);
    return true;
  };
  dialog.show();
  EXPECT_EQ(dialog.ui.LbURL->text(), QString::fromStdString(ReadAddress(kVendorSite)));
  QTest::mouseClick(dialog.ui.LbURL, Qt::LeftButton);
  EXPECT_EQ(opened, QStringList{dialog.ui.LbURL->text()});
  QTest::mouseClick(dialog.ui.LbURL, Qt::RightButton);
  EXPECT_EQ(opened.size(), 1);

  dialog.ui.BtClose->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace ferrolite
