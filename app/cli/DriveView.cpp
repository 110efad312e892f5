#include "app/cli/DriveView.h"

#include <nlohmann/json.hpp>

#include "util/AsciiText.h"

namespace ferrolite::cli {
namespace {

constexpr std::string_view kDevPrefix = "/dev/";

std::string ShortNode(const std::string& node) {
  return node.rfind(kDevPrefix, 0) == 0 ? node.substr(kDevPrefix.size()) : node;
}

}  // namespace

DriveView MakeDriveView(std::size_t index, const TDriveLine& line, const std::optional<UnitPlace>& place) {
  DriveView v;
  v.index = index;
  const TDeviceType::UnpackedAddress unit = TDeviceType::UnpackAddress(line.Address);
  v.listAddress = std::to_string(unit.adapter) + ":" + std::to_string(unit.target) + ":" + std::to_string(unit.lun);
  v.vendor = std::string(TrimPadding(line.Vendor));
  v.product = std::string(TrimPadding(line.Product));
  v.revision = std::string(TrimPadding(line.Revision));
  if (place && place->kind == UnitPlace::Kind::Virtual) {
    v.isVirtual = true;
    v.source = place->source;
    return v;
  }
  // The device map names the block node first, then the generic one.
  for (const std::string& node : line.Nodes) {
    if (node.rfind("/dev/sg", 0) == 0) {
      v.genericNode = node;
    } else if (v.blockNode.empty()) {
      v.blockNode = node;
    }
  }
  if (place) {
    if (v.genericNode.empty()) v.genericNode = place->sgDevice;
    v.kernelAddress = std::to_string(place->host) + ":" + std::to_string(place->channel) + ":" +
                      std::to_string(place->target) + ":" + std::to_string(place->lun);
  }
  return v;
}

std::string DriveLineText(const DriveView& d) {
  std::string line = std::to_string(d.index) + "  ";
  if (d.isVirtual) {
    line += "[virtual: " + d.source + "]";
  } else if (!d.blockNode.empty()) {
    line += d.blockNode + (d.genericNode.empty() ? "" : " (" + ShortNode(d.genericNode) + ")");
  } else if (!d.genericNode.empty()) {
    line += d.genericNode;
  } else {
    line += "(no device node)";
  }
  line += "  " + (d.kernelAddress.empty() ? d.listAddress : d.kernelAddress);
  line += "  " + d.vendor + " " + d.product + " " + d.revision;
  return line;
}

nlohmann::json DriveJson(const DriveView& d) {
  nlohmann::json j{{"index", d.index},   {"address", d.listAddress}, {"virtual", d.isVirtual},
                   {"vendor", d.vendor}, {"product", d.product},     {"revision", d.revision}};
  if (d.isVirtual) {
    j["source"] = d.source;
  } else {
    j["block_node"] = d.blockNode.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.blockNode);
    j["generic_node"] = d.genericNode.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.genericNode);
    j["scsi_address"] = d.kernelAddress.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.kernelAddress);
  }
  return j;
}

}  // namespace ferrolite::cli
