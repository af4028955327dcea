#!/usr/bin/env python3
"""The status page in a real headless browser: the device, the open day's documents with their
lines and the service's counters show, and the page refreshes itself as documents are signed.

Usage: status_page_test.py KORVANE_SERVICE KORVANE_EMU. Exits 77 (skipped) when chromium,
chromedriver or selenium is missing."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.request

SKIP = 77


def find(*names):
    for n in names:
        path = shutil.which(n)
        if path:
            return path
    return None


def main():
    service_bin, emu_bin = sys.argv[1], sys.argv[2]
    chromium = find("chromium", "chromium-browser", "google-chrome")
    driver = find("chromedriver")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        # Debian's python3-selenium belongs to the system's interpreter, which may not be first on PATH.
        system = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system):
            os.execv(system, [system] + sys.argv)
        print("SKIPPED: python3-selenium is not installed (scripts/install-deps.sh service)")
        return SKIP
    if not chromium or not driver:
        print("SKIPPED: chromium and chromium-driver are not installed (scripts/install-deps.sh service)")
        return SKIP

    work = tempfile.mkdtemp(prefix="korvane-page-")
    address = "127.17.%d.%d" % (os.getpid() % 250, 1 + os.getpid() % 200)
    emu = subprocess.Popen([emu_bin, "--link", work + "/tty", "--udp", address, "--state", work + "/state"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    service = None
    browser = None
    try:
        emu.stdout.readline()  # the device is ready once it names its line
        service = subprocess.Popen([service_bin, "--net", address, "--archive", work + "/archive",
                                    "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = service.stdout.readline().decode()
        base = first.split("listening on ", 1)[1].strip().rstrip("/")

        def sign(key, text):
            req = urllib.request.Request(base + "/v1/documents", data=json.dumps({"text": text}).encode(),
                                         headers={"Idempotency-Key": key, "Content-Type": "application/json"})
            with urllib.request.urlopen(req, timeout=30) as r:
                return json.load(r)

        first_doc = sign("page-1", "ΑΠΟΔΕΙΞΗ 1\r\n")

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--user-data-dir=" + work + "/profile"):
            options.add_argument(a)
        browser = webdriver.Chrome(service=Service(executable_path=driver), options=options)
        browser.set_page_load_timeout(30)
        browser.get(base + "/")
        wait = WebDriverWait(browser, 20)

        def rows():
            return [r.text for r in browser.find_elements(By.CSS_SELECTOR, "#documents tr")]

        wait.until(lambda b: b.find_element(By.ID, "device").get_attribute("data-ready") == "1")
        device = browser.find_element(By.ID, "device").text
        assert "KRV0000001" in device and "ready" in device, device
        wait.until(lambda b: len(rows()) == 1)
        assert first_doc["line"] in rows()[0], rows()
        assert browser.find_element(By.ID, "day").text == "Z0001"

        # Signed while the page is open: it shows without a reload, with the counters.
        second = sign("page-2", "RECEIPT 2\r\n")
        wait.until(lambda b: len(rows()) == 2)
        assert second["line"] in rows()[1], rows()
        wait.until(lambda b: "Documents signed\n2" in b.find_element(By.ID, "counters").text)
        severe = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE"]
        assert not severe, severe
        print("status page: device, documents and counters shown and refreshed")
        return 0
    finally:
        if browser:
            browser.quit()
        for p in (service, emu):
            if p:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
