-- Headless render of a VST3 instrument with Ardour 7's luasession (ardour7-lua)
-- and its Dummy backend.
-- usage: ardour7-lua render.lua <new-session-dir> <vst3-name-or-uid> <seconds> [bpm] [wait-seconds] [sound] [preset]
--   The track gets no MIDI: the instrument only sees the transport of the
--   export. With wait-seconds > 0 the session first runs that long in real
--   time with the transport stopped, as a session does before a bounce.
--   sound, when given, is the plain value (style index) of the first
--   parameter, "Sound". preset is the id of an export preset (default: Ardour's
--   own "WAV @ session-rate", 16-bit and dithered).
local dir, plug, secs = arg[1], arg[2], tonumber(arg[3] or "4")
local bpm = tonumber(arg[4] or "120")
local wait = tonumber(arg[5] or "0")
local sound = tonumber(arg[6] or "")
local preset = arg[7] or "75969a1c-3133-4694-864b-a1fa50e43348"  -- share/ardour7/export/wav.preset
local rate = 48000
local s = create_session(dir, "render", rate)
assert(s, "create_session failed")
print("backend:", AudioEngine:current_backend_name())

-- session tempo: the VST3 ProcessContext tempo comes from this map
local tm = Temporal.TempoMap.fetch_writable()
tm:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(tm)
tm = nil

local pi = ARDOUR.LuaAPI.new_plugin_info(plug, ARDOUR.PluginType.VST3)
assert(not pi:isnil(), "VST3 plug-in not found (scanner cache and VST3_PATH?)")
print("plugin:", pi.name, pi.unique_id)

-- Strict I/O: only the instrument's main stereo output feeds the track;
-- otherwise the panner folds the four stem outputs into it as well.
local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                            ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
                            true, pi, nil, nil, 1, "Instrument",
                            ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = nil
for t in tl:iter() do track = t end
assert(track, "new_midi_track failed")
local inst = track:the_instrument()
assert(not inst:isnil(), "no instrument on track")
if sound then
	assert(ARDOUR.LuaAPI.set_processor_param(inst, 0, sound), "set_processor_param failed")
	print("sound:", sound)
end

if wait > 0 then
	s:save_state("")
	-- the engine keeps processing in its own thread meanwhile
	os.execute("sleep " .. wait)
	print("waited:", wait)
end
local e = s:simple_export()
e:set_name("render")
e:set_folder(dir .. "/out")
e:set_range(0, secs * rate)
assert(e:set_preset(preset), "set_preset(" .. preset .. ") failed")
local ok = e:run_export()
print("run_export:", ok)
io.stdout:flush()
-- close_session() is skipped on purpose: Ardour 7.3 sometimes double-frees in its export teardown.
os.exit(ok and 0 or 1)
