;;; lsp_eglot.el --- Emacs (28, eglot 1.9) as glyphsort --lsp's client  -*- lexical-binding: t -*-
;; Opens a UTF-8 Thai file with eglot, polls flymake for the diagnostics
;; until a deadline, checks that each lands on the character the command
;; reports (line, and column in characters, as Emacs counts them), then
;; formats the buffer and checks its text is what -k writes.
;; Run by lsp_eglot.sh, which gives the paths in the environment.
(require 'cl-lib)
(require 'json)
(package-initialize)
(require 'eglot)

(defvar lsp-test-failures 0)
(defun lsp-test-fail (format-string &rest args)
  (setq lsp-test-failures (1+ lsp-test-failures))
  (message "FAIL: %s" (apply #'format format-string args)))

(defun lsp-test-read (path)
  (with-temp-buffer
    (let ((coding-system-for-read 'utf-8-unix)) (insert-file-contents path))
    (buffer-string)))

(let* ((glyphsort (getenv "GLYPHSORT"))
       (file (getenv "LSP_FILE"))
       (reports (mapcar (lambda (line) (json-parse-string line :object-type 'alist))
                        (split-string (lsp-test-read (getenv "LSP_REPORTS")) "\n" t)))
       (fixed (lsp-test-read (getenv "LSP_FIXED")))
       (coding-system-for-read 'utf-8-unix)
       (buffer (find-file-noselect file))
       (deadline (+ (float-time) 20))
       diagnostics)
  (unless reports (lsp-test-fail "the command reports nothing on the test file"))
  (with-current-buffer buffer
    (text-mode)
    (setq-local eglot-stay-out-of nil)
    (eglot '(text-mode) (cons 'transient (file-name-directory file)) 'eglot-lsp-server
           (list glyphsort "--lsp") "plaintext")
    (unless (eglot-current-server) (lsp-test-fail "eglot did not start the server"))
    ;; flymake asks eglot's backend for what the server published.
    (while (and (< (float-time) deadline)
                (< (length (setq diagnostics (flymake-diagnostics))) (length reports)))
      (flymake-start)
      (accept-process-output nil 0.05))
    (setq diagnostics (sort (cl-remove-if-not (lambda (d) (eq (flymake-diagnostic-type d) 'eglot-error))
                                              diagnostics)
                            (lambda (a b) (< (flymake-diagnostic-beg a) (flymake-diagnostic-beg b)))))
    (unless (= (length diagnostics) (length reports))
      (lsp-test-fail "%d diagnostics, the command reports %d" (length diagnostics) (length reports)))
    (cl-loop for d in diagnostics
             for report in reports
             do (let* ((beg (flymake-diagnostic-beg d))
                       (line (line-number-at-pos beg t))
                       (column (save-excursion (goto-char beg) (- beg (line-beginning-position)))))
                  (unless (and (= line (alist-get 'line report))
                               (= (1+ column) (alist-get 'column report))
                               (= (- (flymake-diagnostic-end d) beg) 1))
                    (lsp-test-fail "a diagnostic at %d:%d, the command says %d:%d" line (1+ column)
                                   (alist-get 'line report) (alist-get 'column report)))
                  (unless (string-match-p (regexp-quote (alist-get 'message report))
                                          (flymake-diagnostic-text d))
                    (lsp-test-fail "a diagnostic says %S" (flymake-diagnostic-text d)))))
    (eglot-format-buffer)
    (unless (string= (buffer-substring-no-properties (point-min) (point-max)) fixed)
      (lsp-test-fail "the formatted buffer is not what -k writes: %S" (buffer-string)))
    (let ((server (eglot-current-server)))
      (set-buffer-modified-p nil)
      (when server (eglot-shutdown server)))
    (message "eglot: %d diagnostics placed, buffer formatted" (length diagnostics))))
(kill-emacs (if (> lsp-test-failures 0) 1 0))
