// The VST3 factory object: factory and class infos, and instance creation.
#include "vst3_factory.h"

#include <atomic>
#include <cstring>
#include <new>

#include "vst3_identity.h"
#include "vst3_instance.h"
#include "vst3_strings.h"

namespace tarvoku::vst3 {
namespace {

// Describes a single plug-in class to the host and creates its instances, through one factory
// object with static storage. A host gets the object from acquire_factory, reads the class
// description in one of three forms and hands the class ID back to createInstance. The reference
// count is the only state that changes, and it controls no lifetime.
class Factory final : public IPluginFactory3 {
 public:
  tresult TARVOKU_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    // The factory interfaces extend one another in a single chain, so one pointer serves all four
    // IDs.
    if (uid_equal(iid, FUnknown::iid) || uid_equal(iid, IPluginFactory::iid) ||
        uid_equal(iid, IPluginFactory2::iid) || uid_equal(iid, IPluginFactory3::iid)) {
      addRef();
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // The factory lives as long as the library; the count is only kept honest.
  uint32 TARVOKU_VST3_API addRef() override { return refs_.fetch_add(1) + 1; }
  // Reaching zero deletes nothing, unlike Vst3Instance::release, so a host may drop its last
  // reference and acquire the factory again later.
  uint32 TARVOKU_VST3_API release() override { return refs_.fetch_sub(1) - 1; }

  tresult TARVOKU_VST3_API getFactoryInfo(PFactoryInfo* info) override {
    if (info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    copy_cut(info->vendor, sizeof info->vendor, kPluginVendor);
    copy_cut(info->url, sizeof info->url, kPluginUrl);
    copy_cut(info->email, sizeof info->email, kPluginEmail);
    info->flags = kFactoryFlags;
    return kResultOk;
  }

  int32 TARVOKU_VST3_API countClasses() override { return 1; }

  tresult TARVOKU_VST3_API getClassInfo(int32 index, PClassInfo* info) override {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    // These are the bytes createInstance compares with, so the ID read here is the one a host must
    // pass back.
    std::memcpy(info->cid, kClassId.bytes, sizeof info->cid);
    info->cardinality = kCardinality;
    copy_cut(info->category, sizeof info->category, kCategory);
    copy_cut(info->name, sizeof info->name, kPluginName);
    return kResultOk;
  }

  tresult TARVOKU_VST3_API getClassInfo2(int32 index, PClassInfo2* info) override {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, kClassId.bytes, sizeof info->cid);
    info->cardinality = kCardinality;
    copy_cut(info->category, sizeof info->category, kCategory);
    copy_cut(info->name, sizeof info->name, kPluginName);
    info->class_flags = kClassFlags;
    copy_cut(info->sub_categories, sizeof info->sub_categories, kSubCategories);
    copy_cut(info->vendor, sizeof info->vendor, kPluginVendor);
    copy_cut(info->version, sizeof info->version, kPluginVersion);
    copy_cut(info->sdk_version, sizeof info->sdk_version, kSdkVersion);
    return kResultOk;
  }

  tresult TARVOKU_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, kClassId.bytes, sizeof info->cid);
    info->cardinality = kCardinality;
    copy_cut(info->category, sizeof info->category, kCategory);
    // The UTF-16 fields are measured in units with std::size; sizeof would count bytes, twice as
    // many, and let the copy run past the field.
    copy_cut_utf16(info->name, std::size(info->name), kPluginName);
    info->class_flags = kClassFlags;
    copy_cut(info->sub_categories, sizeof info->sub_categories, kSubCategories);
    copy_cut_utf16(info->vendor, std::size(info->vendor), kPluginVendor);
    copy_cut_utf16(info->version, std::size(info->version), kPluginVersion);
    copy_cut_utf16(info->sdk_version, std::size(info->sdk_version), kSdkVersion);
    return kResultOk;
  }

  tresult TARVOKU_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (!uid_equal(cid, kClassId)) return kNoInterface;
    Vst3Instance* instance = nullptr;
    try {
      // The constructor also allocates the Instrument, so the catch below covers both allocations.
      instance = new Vst3Instance();
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    // The new object starts with one reference: the answer to the host takes
    // its own, and a wrong interface ID leaves none, deleting it again.
    const tresult result = instance->queryInterface(iid, obj);
    // For a known interface the count goes 1, 2, 1 and the host owns what is left. For an unknown
    // one it goes 1, 0, and obj stays null.
    instance->release();
    return result;
  }

  tresult TARVOKU_VST3_API setHostContext(FUnknown*) override { return kResultOk; }

 private:
  // Starts at zero because nobody holds the factory yet; the first acquire_factory makes it 1.
  std::atomic<uint32> refs_{0};
};

Factory g_factory;

}  // namespace

IPluginFactory* acquire_factory() {
  g_factory.addRef();
  return &g_factory;
}

}  // namespace tarvoku::vst3
