// The whole CLAP path of one 512-frame block at 48 kHz: the built plug-in
// library loaded as a host loads it, a real beat playing, in both port
// layouts, and with a busy event list (notes, parameter values and a
// transport change inside the block). "per_sample" is time per frame.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../plugin/src/clap/clap_extensions_abi.h"

namespace {

// A block lasts 512 / 48000 s, about 10.67 ms. The plug-in is activated with both values, the
// buffers are sized by kBlock and the transport moves on by their quotient. The event times
// further down are fixed frame numbers up to 256, so a smaller block would have to keep room for
// them.
constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;

// The package sits in BUILD/plugins, this program in BUILD/bench.
std::string plugin_path() {
  char exe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink does not terminate what it writes, so the length comes from n. When it fails, "./x"
  // still has a slash for rfind to cut at, which leaves the current directory as the base.
  std::string dir = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("./x");
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../plugins/Tarvo-Ku.clap";
}

// The members begin with the same header, so a reader can look at the type through header and then
// pick the matching member, and one vector can hold the different kinds at a single element size.
union AnyEvent {
  clap_event_header_t header;
  clap_event_note_t note;
  clap_event_param_value_t param;
  clap_event_transport_t transport;
};

clap_event_transport_t playing_at(double seconds, std::uint32_t time) {
  clap_event_transport_t t{};
  t.header = {sizeof t, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  t.flags = CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
  t.tempo = 120.0;
  // Song time is fixed-point, scaled by 2^31: the 512 / 48000 s of one block become 22906492 after
  // rounding.
  t.song_pos_seconds = static_cast<clap_sectime>(std::llround(seconds * CLAP_SECTIME_FACTOR));
  return t;
}

// The context pointer in `in` is this object's own address, so an Events must stay where it was
// built: a copy would go on reading the first object's list.
struct Events {
  std::vector<AnyEvent> list;
  clap_input_events_t in{this,
                         [](const clap_input_events_t* l) {
                           return static_cast<std::uint32_t>(static_cast<const Events*>(l->ctx)->list.size());
                         },
                         [](const clap_input_events_t* l, std::uint32_t i) {
                           return &static_cast<const Events*>(l->ctx)->list[i].header;
                         }};
};

void bm_clap_process(benchmark::State& state, std::uint32_t config, bool busy) {
  // RTLD_NOW resolves the library's functions here, so that no lazy binding falls into the timed
  // blocks.
  void* lib = dlopen(plugin_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    state.SkipWithError("plug-in library not built");
    return;
  }
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(lib, "clap_entry"));
  entry->init(plugin_path().c_str());
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  clap_host_t host{};
  host.clap_version = CLAP_VERSION;
  host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
  const clap_plugin_t* p = factory->create_plugin(factory, &host, "com.tarvotech.tarvo-ku");
  p->init(p);
  const auto* configs = static_cast<const clap_plugin_audio_ports_config_t*>(
      p->get_extension(p, CLAP_EXT_AUDIO_PORTS_CONFIG));
  const auto* render = static_cast<const clap_plugin_render_t*>(p->get_extension(p, CLAP_EXT_RENDER));
  // CLAP lets the port layout change only while the plug-in is inactive, hence before activate.
  configs->select(p, config);
  render->set(p, CLAP_RENDER_OFFLINE);  // the first block waits for the beat
  p->activate(p, kRate, 1, kBlock);
  p->start_processing(p);

  const std::uint32_t ports = config == 0 ? 5 : 1;
  std::vector<std::vector<float>> data(2 * ports, std::vector<float>(kBlock));
  std::vector<float*> ptrs(2 * ports);
  std::vector<clap_audio_buffer_t> buffers(ports);
  // Port b takes channels 2b and 2b + 1, so the last of five ports has 8 and 9. The buffers keep
  // addresses inside ptrs, which must not be resized from here on.
  for (std::uint32_t c = 0; c < 2 * ports; ++c) ptrs[c] = data[c].data();
  for (std::uint32_t b = 0; b < ports; ++b) buffers[b] = {&ptrs[2 * b], nullptr, 2, 0, 0};

  Events events;
  double seconds = 0.0;
  clap_event_transport_t transport = playing_at(seconds, 0);
  clap_process_t process{};
  process.frames_count = kBlock;
  process.transport = &transport;
  process.audio_outputs = buffers.data();
  process.audio_outputs_count = ports;
  process.in_events = &events.in;
  p->process(p, &process);  // adopts the beat
  render->set(p, CLAP_RENDER_REALTIME);
  if (busy) {
    // Note-ons at even k and note-offs at odd k, eight frames apart: on at 0, off at 8, and so on
    // to the last off at 248.
    for (std::uint32_t k = 0; k < 32; ++k) {
      AnyEvent e{};
      e.note.header = {sizeof(clap_event_note_t), k * 8, CLAP_CORE_EVENT_SPACE_ID,
                       static_cast<std::uint16_t>(k % 2 ? CLAP_EVENT_NOTE_OFF : CLAP_EVENT_NOTE_ON), 0};
      events.list.push_back(e);
    }
    AnyEvent gain{};
    gain.param.header = {sizeof(clap_event_param_value_t), 10, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    clap_param_info_t drums{};
    params->get_info(p, 2, &drums);
    gain.param.param_id = drums.id;
    gain.param.value = 0.9;
    events.list.push_back(gain);
    // An empty slot for the transport change. The timed loop fills it through back(), so nothing
    // may be appended after it.
    events.list.push_back(AnyEvent{});
  }

  std::int64_t blocks = 0;
  for (auto _ : state) {
    seconds += kBlock / kRate;
    transport = playing_at(seconds, 0);
    if (busy) events.list.back().transport = playing_at(seconds + 256 / kRate, 256);
    p->process(p, &process);
    benchmark::DoNotOptimize(data[0][kBlock - 1]);
    ++blocks;
  }
  // An inverted rate is elapsed time divided by the count: 1000 blocks in 0.1 s are 512000 frames,
  // or about 195 ns per frame.
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(blocks * kBlock),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  p->stop_processing(p);
  p->deactivate(p);
  p->destroy(p);
  entry->deinit();
  dlclose(lib);
}

BENCHMARK_CAPTURE(bm_clap_process, mix_and_stems, 0u, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bm_clap_process, stereo, 1u, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bm_clap_process, mix_and_stems_busy_events, 0u, true)->Unit(benchmark::kMicrosecond);

}  // namespace
