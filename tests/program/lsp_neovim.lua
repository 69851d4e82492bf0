-- Neovim (0.7) as the language server's client: the diagnostics of a UTF-8
-- Thai file land on the characters the command reports, and the quick fixes,
-- chosen through vim.ui.select as a user would, leave the buffer as -k
-- writes the file.
--
-- Run by lsp_neovim.sh, which gives the paths in the environment.
local glyphsort = os.getenv('GLYPHSORT')
local file = os.getenv('LSP_FILE')
local failures = {}

local function fail(message)
  table.insert(failures, message)
  io.stderr:write('FAIL: ' .. message .. '\n')
end

local function read_all(path)
  local handle = assert(io.open(path, 'rb'))
  local text = handle:read('*a')
  handle:close()
  return text
end

-- The check reports of the command, columns in bytes as Neovim counts them.
local reports = {}
for line in read_all(os.getenv('LSP_REPORTS')):gmatch('[^\n]+') do
  table.insert(reports, vim.fn.json_decode(line))
end
local fixed = read_all(os.getenv('LSP_FIXED'))

vim.cmd('edit ' .. vim.fn.fnameescape(file))
local bufnr = vim.api.nvim_get_current_buf()
local exit_code = nil
local client_id = vim.lsp.start_client({
  name = 'glyphsort',
  cmd = { glyphsort, '--lsp' },
  root_dir = vim.fn.fnamemodify(file, ':h'),
  on_exit = function(code) exit_code = code end,
})
vim.lsp.buf_attach_client(bufnr, client_id)

local function errors()
  return vim.diagnostic.get(bufnr, { severity = vim.diagnostic.severity.ERROR })
end

if not vim.wait(10000, function() return #errors() > 0 end, 20) then
  fail('no diagnostics within 10 s')
end

local got = errors()
table.sort(got, function(a, b) return a.lnum < b.lnum or (a.lnum == b.lnum and a.col < b.col) end)
if #got ~= #reports then fail(('%d diagnostics, the command reports %d'):format(#got, #reports)) end
for k, report in ipairs(reports) do
  local d = got[k]
  if d then
    if d.lnum + 1 ~= report.line or d.col + 1 ~= report.column then
      fail(('diagnostic %d at %d:%d, the command says %d:%d'):format(k, d.lnum + 1, d.col + 1, report.line, report.column))
    end
    if d.source ~= 'glyphsort' or d.message ~= report.message then
      fail(('diagnostic %d: %s %q'):format(k, tostring(d.source), d.message))
    end
  end
end

-- The quick fixes, from the last diagnostic up, each through
-- vim.lsp.buf.code_action and a vim.ui.select that takes the first choice.
local chosen = 0
vim.ui.select = function(items, _, on_choice)
  chosen = chosen + 1
  on_choice(items[1], 1)
end
for k = #got, 1, -1 do
  local d = got[k]
  local tick = vim.api.nvim_buf_get_changedtick(bufnr)
  vim.api.nvim_win_set_cursor(0, { d.lnum + 1, d.col })
  vim.lsp.buf.code_action({ only = { 'quickfix' } })
  if not vim.wait(5000, function() return vim.api.nvim_buf_get_changedtick(bufnr) ~= tick end, 20) then
    fail(('the quick fix at %d:%d changed nothing'):format(d.lnum + 1, d.col + 1))
  end
end
if chosen ~= #got then fail(('%d quick fixes chosen for %d diagnostics'):format(chosen, #got)) end

local text = table.concat(vim.api.nvim_buf_get_lines(bufnr, 0, -1, true), '\n') .. '\n'
if text ~= fixed then fail('the buffer is not what -k writes:\n' .. text) end
if not vim.wait(10000, function() return #errors() == 0 end, 20) then
  fail(('%d diagnostics left after the fixes'):format(#errors()))
end

vim.lsp.stop_client(client_id)
if not vim.wait(5000, function() return exit_code ~= nil end, 20) then fail('the server did not exit') end
if exit_code ~= 0 then fail('the server ended with status ' .. tostring(exit_code)) end

if #failures > 0 then
  vim.cmd('cquit 1')
else
  io.stdout:write('neovim: ' .. #got .. ' diagnostics placed and fixed\n')
  vim.cmd('qall!')
end
