-- Helpers shared by the session scripts. Every failure raises a Lua error,
-- which makes ardour7-lua exit non-zero.

local M = {}

-- Ardour keeps control values in single precision, so a plain value comes
-- back within a few float steps of the normalized value times the range.
function M.close(got, want, lo, hi)
  local tol = 1e-5 * (hi - lo) + 1e-6 * math.abs(want)
  return math.abs(got - want) <= tol
end

function M.fail(fmt, ...)
  error(string.format(fmt, ...), 0)
end

function M.start_engine()
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  if not backend or backend:isnil() then
    M.fail("the \"None (Dummy)\" audio backend is not available")
  end
end

-- The first plug-in insert on the route whose plug-in is named `name`.
function M.find_plugin(route, name)
  local i = 0
  while true do
    local proc = route:nth_plugin(i)
    if proc:isnil() then return nil end
    local pi = proc:to_insert()
    if not pi:isnil() and pi:plugin(0):name() == name then
      return proc, pi:plugin(0)
    end
    i = i + 1
  end
end

-- Reads every parameter back through the host and compares it with the
-- plain value that was written; reports all mismatches at once.
function M.check_values(proc, plug, params, what)
  local count = plug:parameter_count()
  if count ~= #params then
    M.fail("%s: Ardour lists %d parameters, expected %d", what, count, #params)
  end
  local bad = {}
  for i, p in ipairs(params) do
    local got = ARDOUR.LuaAPI.get_processor_param(proc, i - 1, true)
    if got == nil or not M.close(got, p.value, p.min, p.max) then
      bad[#bad + 1] = string.format("%s = %s (want %s, default %s)",
        p.name, tostring(got), tostring(p.value), tostring(p.default))
    end
  end
  if #bad > 0 then
    M.fail("%s: %d of %d parameters wrong: %s", what, #bad, #params, table.concat(bad, "; "))
  end
end

return M
