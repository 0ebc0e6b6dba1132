-- Removes the parameter values that Ardour stores beside a plug-in's state
-- chunk: the <Port> values in the plug-in node and the value of each of its
-- parameter controls. What is left for restoring them is the chunk alone.
-- Arguments: session file, plug-in name, parameter table file.
local path, name, params_file = arg[1], arg[2], arg[3]
local count = #dofile(params_file)

local function fail(fmt, ...) error(string.format(fmt, ...), 0) end

local f = io.open(path, "r")
if not f then fail("cannot read %s", path) end
local lines = {}
for line in f:lines() do lines[#lines + 1] = line end
f:close()

local out = {}
local inside, in_plugin_node = false, false
local ports, controls, chunks, blocks = 0, 0, 0, 0
for _, line in ipairs(lines) do
  local keep = true
  if not inside then
    if line:find("<Processor ", 1, true) and line:find('type="vst3"', 1, true)
       and line:find('name="' .. name .. '"', 1, true) then
      inside = true
      blocks = blocks + 1
    end
  elseif line:find("</Processor>", 1, true) then
    inside = false
  elseif line:find("<vst3[ >]") then
    in_plugin_node = true
  elseif line:find("</vst3>", 1, true) then
    in_plugin_node = false
  elseif in_plugin_node and line:find('^%s*<Port id="%d+" value="[^"]*"/>%s*$') then
    keep = false
    ports = ports + 1
  elseif in_plugin_node and line:find("<chunk>[A-Za-z0-9+/=]+</chunk>") then
    chunks = chunks + 1
  elseif line:find("<Controllable ", 1, true) and line:find(' parameter="%d+"') then
    local n
    line, n = line:gsub(' value="[^"]*"', "", 1)
    controls = controls + n
  end
  if keep then out[#out + 1] = line end
end

if blocks ~= 1 then fail("%s: found %d %s processors, expected 1", path, blocks, name) end
if chunks ~= 1 then
  fail("%s: Ardour stored no state chunk for %s (getState failed or wrote nothing)", path, name)
end
if ports ~= count or controls ~= count then
  fail("%s: removed %d stored values and %d control values, expected %d of each",
    path, ports, controls, count)
end

f = io.open(path, "w")
if not f then fail("cannot write %s", path) end
f:write(table.concat(out, "\n"), "\n")
f:close()
print(string.format("THRUMBO-ARDOUR: stripped %d stored values", ports + controls))
