-- Later process: load the saved session and read every Thrumbo parameter
-- back. Arguments: script directory, session directory, session name, a
-- text naming what is expected to restore the values (for failure messages),
-- and the parameter table file.
local dir, session_dir, session_name, what, params_file = arg[1], arg[2], arg[3], arg[4], arg[5]
local C = dofile(dir .. "/common.lua")
local params = dofile(params_file)

C.start_engine()
if not load_session(session_dir, session_name) then
  C.fail("could not load session %s from %s", session_name, session_dir)
end
local route = Session:route_by_name("Bass")
if route:isnil() then C.fail("the track \"Bass\" is missing after loading") end
local proc, plug = C.find_plugin(route, "Thrumbo")
if not proc then
  C.fail("Thrumbo is missing from the track after loading: Ardour could not instantiate it")
end
C.check_values(proc, plug, params, what)
close_session()
print("THRUMBO-ARDOUR: checked")
