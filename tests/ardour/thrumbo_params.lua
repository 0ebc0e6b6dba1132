-- Thrumbo's parameters in the order a host lists them. The program-change
-- parameter is not among them: hosts keep it apart from the controls.
-- `value` is the non-default plain value the round trip writes and expects.
return {
  { name = "Type",    min = 0,   max = 3,      default = 0,    value = 2 },
  { name = "Level",   min = 0,   max = 100,    default = 30,   value = 72.5 },
  { name = "Tune",    min = 10,  max = 400,    default = 10,   value = 123 },
  { name = "Dry Mix", min = 0,   max = 100,    default = 10,   value = 40 },
  { name = "Thresh",  min = -60, max = -1e-10, default = -24,  value = -12 },
  { name = "Release", min = 0,   max = 1,      default = 0.65, value = 0.25 },
  { name = "Order",   min = 0,   max = 64,     default = 0,    value = 8 },
}
