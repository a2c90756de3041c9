// The library's CLAP entry and its one factory.
#include <atomic>
#include <cstring>

#include "clap_abi.h"
#include "clap_instance.h"
#include "plugin_exports.h"

namespace tarvoku::clap {
namespace {

// Hosts may call init and deinit more than once; nothing here depends on it,
// the count only keeps a stray deinit harmless.
std::atomic<int> g_init_count{0};

bool entry_init(const char* /*plugin_path*/) {
  g_init_count.fetch_add(1);
  return true;
}

void entry_deinit() {
  int n = g_init_count.load();
  while (n > 0 && !g_init_count.compare_exchange_weak(n, n - 1)) {
  }
}

std::uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
  return index == 0 ? &plugin_descriptor() : nullptr;
}

const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* plugin_id) {
  if (plugin_id == nullptr || std::strcmp(plugin_id, plugin_descriptor().id) != 0) return nullptr;
  return create_instance(host);
}

constexpr clap_plugin_factory_t kFactory{factory_count, factory_descriptor, factory_create};

const void* entry_get_factory(const char* factory_id) {
  if (factory_id == nullptr || std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
  return &kFactory;
}

}  // namespace
}  // namespace tarvoku::clap

extern "C" TARVOKU_EXPORT const clap_plugin_entry_t clap_entry{
    CLAP_VERSION,
    tarvoku::clap::entry_init,
    tarvoku::clap::entry_deinit,
    tarvoku::clap::entry_get_factory,
};
