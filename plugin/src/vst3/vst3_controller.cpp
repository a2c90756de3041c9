// The edit controller side of a Vst3Instance: parameter listing, text
// conversion and values. Controller and processor share the Instrument's one
// parameter set, so nothing is ever copied between them.
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "instrument_params.h"
#include "vst3_instance.h"
#include "vst3_strings.h"

namespace tarvoku::vst3 {
namespace {

std::optional<ParamIndex> param_for(ParamID id) { return InstrumentParams::find_by_numeric_id(id); }

std::string_view trimmed_unit(std::string_view unit) {
  while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
  return unit;
}

}  // namespace

tresult Vst3Instance::setComponentState(IBStream* state) { return load_document(state); }

// Everything is in the component state; the controller keeps nothing of its own.
tresult Vst3Instance::set_controller_state(IBStream*) { return kResultOk; }
tresult Vst3Instance::get_controller_state(IBStream*) { return kResultOk; }

int32 Vst3Instance::getParameterCount() { return static_cast<int32>(kParamCount); }

tresult Vst3Instance::getParameterInfo(int32 param_index, ParameterInfo& info) {
  if (param_index < 0 || param_index >= static_cast<int32>(kParamCount)) return kInvalidArgument;
  const auto index = static_cast<ParamIndex>(param_index);
  const ParamInfo& p = InstrumentParams::info(index);
  std::memset(&info, 0, sizeof info);
  info.id = p.numeric_id;
  copy_cut_utf16(info.title, std::size(info.title), p.name);
  copy_cut_utf16(info.short_title, std::size(info.short_title), p.name);
  copy_cut_utf16(info.units, std::size(info.units), trimmed_unit(p.unit));
  info.step_count = p.step_count;
  info.default_normalized_value = InstrumentParams::plain_to_normalized(index, p.default_plain);
  info.unit_id = kRootUnitId;
  // A list makes hosts offer the seven styles as a menu.
  info.flags = ParameterInfo::kCanAutomate | (p.kind == ParamKind::enumerated ? ParameterInfo::kIsList : 0);
  return kResultOk;
}

tresult Vst3Instance::getParamStringByValue(ParamID id, ParamValue value_normalized, String128 string) {
  const auto index = param_for(id);
  if (!index || string == nullptr || !std::isfinite(value_normalized)) return kInvalidArgument;
  const double plain = InstrumentParams::normalized_to_plain(*index, value_normalized);
  copy_cut_utf16(string, 128, InstrumentParams::value_to_text(*index, plain, false));
  return kResultOk;
}

tresult Vst3Instance::getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) {
  const auto index = param_for(id);
  if (!index || string == nullptr) return kInvalidArgument;
  // A host's entry is terminated; 1024 units is far beyond any of ours.
  const auto plain = InstrumentParams::text_to_plain(*index, utf16_to_utf8(string, 1024));
  if (!plain) return kResultFalse;
  value_normalized = InstrumentParams::plain_to_normalized(*index, *plain);
  return kResultOk;
}

ParamValue Vst3Instance::normalizedParamToPlain(ParamID id, ParamValue value_normalized) {
  const auto index = param_for(id);
  return index ? InstrumentParams::normalized_to_plain(*index, value_normalized) : value_normalized;
}

ParamValue Vst3Instance::plainParamToNormalized(ParamID id, ParamValue plain_value) {
  const auto index = param_for(id);
  return index ? InstrumentParams::plain_to_normalized(*index, plain_value) : plain_value;
}

// Controller and processor share the one parameter set, so what the host
// sets here is what the next block plays, and queue values show up here.
ParamValue Vst3Instance::getParamNormalized(ParamID id) {
  const auto index = param_for(id);
  return index ? instrument_->params().normalized(*index) : 0.0;
}

tresult Vst3Instance::setParamNormalized(ParamID id, ParamValue value) {
  const auto index = param_for(id);
  if (!index || !std::isfinite(value)) return kInvalidArgument;
  instrument_->params().set_normalized(*index, value);
  return kResultOk;
}

tresult Vst3Instance::setComponentHandler(IComponentHandler* handler) {
  if (handler == handler_) return kResultOk;
  if (handler != nullptr) handler->addRef();
  if (handler_ != nullptr) handler_->release();
  handler_ = handler;
  return kResultOk;
}

IPlugView* Vst3Instance::createView(FIDString) { return nullptr; }

}  // namespace tarvoku::vst3
