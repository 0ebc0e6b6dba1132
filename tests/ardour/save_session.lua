-- First process: create a session with one stereo track holding Thrumbo,
-- give every parameter a non-default plain value and save.
-- Arguments: script directory, session directory, session name, parameter
-- table file.
local dir, session_dir, session_name, params_file = arg[1], arg[2], arg[3], arg[4]
local C = dofile(dir .. "/common.lua")
local params = dofile(params_file)

C.start_engine()
if not create_session(session_dir, session_name, 48000) then
  C.fail("could not create session %s in %s", session_name, session_dir)
end

local tracks = Session:new_audio_track(2, 2, nil, 1, "Bass",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tracks:size() ~= 1 then C.fail("could not add the stereo track") end
local route = tracks:front()

local listed = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 and p.name == "Thrumbo" then listed = true end
end
if not listed then
  C.fail("Ardour lists no VST3 plug-in named \"Thrumbo\" (the scan cache holds no usable entry)")
end
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Thrumbo", ARDOUR.PluginType.VST3, "")
if proc:isnil() then
  C.fail("Ardour lists Thrumbo but could not instantiate it: one of its set-up calls" ..
    " (factory, initialize, controller query, setComponentHandler, buses) failed")
end
if route:add_processor_by_index(proc, 0, nil, true) ~= 0 then
  C.fail("could not insert Thrumbo on the stereo track")
end
local plug = proc:to_insert():plugin(0)

-- The host's view of the parameters: names, ranges and defaults, and the
-- initial values of a fresh instance.
if plug:parameter_count() ~= #params then
  C.fail("Ardour lists %d parameters, expected %d", plug:parameter_count(), #params)
end
for i, p in ipairs(params) do
  local _, t = plug:get_parameter_descriptor(i - 1, ARDOUR.ParameterDescriptor())
  local pd = t[2]
  if pd.label ~= p.name then
    C.fail("parameter %d is %q, expected %q", i - 1, pd.label, p.name)
  end
  if not (C.close(pd.lower, p.min, p.min, p.max) and C.close(pd.upper, p.max, p.min, p.max)
          and C.close(pd.normal, p.default, p.min, p.max)) then
    C.fail("%s: range %s..%s default %s, expected %s..%s default %s", p.name,
      tostring(pd.lower), tostring(pd.upper), tostring(pd.normal),
      tostring(p.min), tostring(p.max), tostring(p.default))
  end
  local v = ARDOUR.LuaAPI.get_processor_param(proc, i - 1, true)
  if not C.close(v, p.default, p.min, p.max) then
    C.fail("%s starts at %s, expected its default %s", p.name, tostring(v), tostring(p.default))
  end
end

for i, p in ipairs(params) do
  if C.close(p.value, p.default, p.min, p.max) then
    C.fail("%s: test value %s is its default", p.name, tostring(p.value))
  end
  if not ARDOUR.LuaAPI.set_processor_param(proc, i - 1, p.value) then
    C.fail("Ardour refused %s = %s", p.name, tostring(p.value))
  end
end
C.check_values(proc, plug, params, "right after setting")

if Session:save_state("", false, false, false, false, false) ~= 0 then
  C.fail("saving the session failed")
end
close_session()
print("THRUMBO-ARDOUR: saved")
