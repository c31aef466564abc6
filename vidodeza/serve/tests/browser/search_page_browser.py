#!/usr/bin/env python3
"""The search page of sitesearch --serve in headless Chromium, as a visitor uses it.

    search_page_browser.py --url http://127.0.0.1:PORT/ --expect FILE --artefacts DIR --scratch DIR

FILE is JSON: "query" (the words to type), "per_page" (the n the visit starts with),
"results" (each result's "url" and shown "title", in order) and "hostile_titles" (titles that
would run a script or make elements were they not shown as text). The script starts
chromedriver on a free port of 127.0.0.1 and Chromium headless with a profile in the scratch
directory, opens the empty page, types the words, submits the form with Enter, follows
"More results" to the end and checks every page the browser built: the results and their
links, the hostile titles as text, no script element, no image, no alert, no marker that a
script would set. Then the first results page on a phone-sized and a desktop window: no
sideways scrolling and the query box in view; a screenshot of each goes to DIR.

Nothing is fetched from anywhere but 127.0.0.1: proxies are ignored and the browser resolves
no host name. Exit status 0 when every check held, 1 otherwise (a missing browser, driver or
selenium included), each failure on its own "search_page_browser: " line.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.parse
import urllib.request

PROG = "search_page_browser"
WAIT_SECONDS = 60  # for each page and for the driver to come up, on a loaded machine
SIZES = [("phone", 390, 844, True), ("desktop", 1280, 900, False)]

failures = []


def say(message):
    print(f"{PROG}: {message}", flush=True)


def check(ok, message):
    if not ok:
        failures.append(message)
        say("FAILED: " + message)
    return ok


def give_up(message):
    say("FAILED: " + message)
    sys.exit(1)


try:
    from selenium import webdriver
    from selenium.common.exceptions import (NoAlertPresentException, TimeoutException, UnexpectedAlertPresentException,
                                            WebDriverException)
    from selenium.webdriver.chromium.remote_connection import ChromiumRemoteConnection
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as e:
    give_up(f"selenium is missing ({e}); sh scripts/install-deps.sh test installs python3-selenium")

# Requests of this script go straight to 127.0.0.1, whatever proxy the environment names.
local = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_chromedriver(program, log):
    """chromedriver on a free port of 127.0.0.1, answering its status: (process, port)."""
    for _ in range(3):
        port = free_port()
        proc = subprocess.Popen([program, f"--port={port}", f"--log-path={log}"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT_SECONDS
        while proc.poll() is None and time.monotonic() < deadline:
            try:
                with local.open(f"http://127.0.0.1:{port}/status", timeout=5) as r:
                    if json.load(r)["value"].get("ready"):
                        return proc, port
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.1)
        proc.kill()
        proc.wait()
    give_up(f"chromedriver did not come up on 127.0.0.1 (its log: {log})")


def start_browser(chromium, port, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                f"--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--disable-extensions", "--disable-domain-reliability",
                "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                "--window-size=1280,900"]:
        options.add_argument(arg)
    connection = ChromiumRemoteConnection(f"http://127.0.0.1:{port}", vendor_prefix="goog", browser_name="chrome",
                                          ignore_proxy=True)
    driver = webdriver.Remote(command_executor=connection, options=options)
    driver.set_page_load_timeout(WAIT_SECONDS)
    return driver


def submit_and_wait(driver, act):
    """Runs act (a click or a key that leaves the page) and waits for the next page's form."""
    old = driver.find_element(By.TAG_NAME, "html")
    act()
    wait = WebDriverWait(driver, WAIT_SECONDS)
    wait.until(expected_conditions.staleness_of(old))
    wait.until(expected_conditions.presence_of_element_located((By.CSS_SELECTOR, "main form")))


def check_nothing_ran(driver, where):
    try:
        alert = driver.switch_to.alert
        check(False, f"{where}: an alert is open: {alert.text!r}")
        alert.dismiss()
    except NoAlertPresentException:
        pass
    marker = driver.execute_script("return typeof window.__pwned === 'undefined' ? null : String(window.__pwned)")
    check(marker is None, f"{where}: a script of the page's data ran (window.__pwned = {marker!r})")
    counts = driver.execute_script(
        "return [document.scripts.length, document.images.length, document.querySelectorAll('[onerror]').length]")
    check(counts == [0, 0, 0], f"{where}: script, img and [onerror] elements: {counts}, expected none")


def results_page(driver, where, first_number, per_page):
    """The (title, href, shown URL) of each result of the page, after the page's own checks."""
    check_nothing_ran(driver, where)
    items = driver.find_elements(By.CSS_SELECTOR, "main ol > li")
    check(0 < len(items) <= per_page, f"{where}: {len(items)} results shown, expected 1 to {per_page}")
    ol = driver.find_elements(By.CSS_SELECTOR, "main ol")
    start = ol[0].get_dom_attribute("start") if ol else None
    check(start == str(first_number), f"{where}: the list starts at {start}, expected {first_number}")
    shown = []
    for li in items:
        links = li.find_elements(By.TAG_NAME, "a")
        urls = li.find_elements(By.CSS_SELECTOR, ".url")
        if not check(len(links) == 1 and len(urls) == 1, f"{where}: a result without one link and one URL"):
            continue
        shown.append((links[0].text, links[0].get_dom_attribute("href"), urls[0].text))
    return shown


def visit(driver, url, query, per_page):
    """Opens the page, searches and pages on to the end: every result shown, the first page's URL."""
    driver.get(f"{url}?n={per_page}")
    box = WebDriverWait(driver, WAIT_SECONDS).until(
        expected_conditions.element_to_be_clickable((By.CSS_SELECTOR, "input[name=q]")))
    box.send_keys(query)
    submit_and_wait(driver, lambda: box.send_keys(Keys.ENTER))
    first_url = driver.current_url
    asked = urllib.parse.parse_qs(urllib.parse.urlsplit(first_url).query)
    check(asked.get("q") == [query], f"the form sent q={asked.get('q')}, expected {query!r}: {first_url}")
    check(asked.get("n") == [str(per_page)], f"the form sent n={asked.get('n')}, expected {per_page}: {first_url}")
    shown = []
    for page in range(1, 100):
        shown += results_page(driver, f"results page {page}", len(shown) + 1, per_page)
        more = driver.find_elements(By.CSS_SELECTOR, "a.more")
        if not more:
            break
        submit_and_wait(driver, more[0].click)
    say(f"{len(shown)} results shown over {page} pages of at most {per_page}")
    return shown, first_url


def check_layout(driver, page_url, artefacts):
    """The page on each window size: no sideways scrolling, the query box in view, a screenshot.

    The phone is emulated as one (the page's viewport declaration counts): a page too wide for
    it either widens the layout past the screen or scrolls sideways in it."""
    shots = []
    for name, width, height, mobile in SIZES:
        driver.execute("executeCdpCommand", {"cmd": "Emulation.setDeviceMetricsOverride", "params": {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile}})
        driver.get(page_url)  # loaded whole at the new size
        where = f"{name} ({width}x{height})"
        wide = driver.execute_script("return [document.scrollingElement.scrollWidth, window.innerWidth]")
        check(wide[0] <= width and wide[1] == width,
              f"{where}: the page is {wide[0]} pixels wide and its layout window {wide[1]}, the screen {width}")
        box = driver.find_element(By.CSS_SELECTOR, "input[name=q]")
        r = driver.execute_script(
            "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]", box)
        check(box.is_displayed() and r[0] >= 0 and r[1] >= 0 and r[2] <= width and r[3] <= height and r[2] > r[0],
              f"{where}: the query box is not in view: left, top, right, bottom {r}")
        shot = os.path.join(artefacts, f"search-page-{name}.png")
        if check(driver.save_screenshot(shot), f"{where}: no screenshot written to {shot}"):
            shots.append(shot)
    driver.execute("executeCdpCommand", {"cmd": "Emulation.clearDeviceMetricsOverride", "params": {}})
    return shots


def check_headers(url):
    with local.open(url, timeout=WAIT_SECONDS) as r:
        csp = r.headers.get("Content-Security-Policy", "")
    check("default-src 'none'" in csp and "script-src" not in csp,
          f"the page's Content-Security-Policy does not forbid scripts: {csp!r}")


def main():
    parser = argparse.ArgumentParser()
    for option in ["--url", "--expect", "--artefacts", "--scratch"]:
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    with open(args.expect, encoding="utf-8") as f:
        expect = json.load(f)
    if not args.url.startswith("http://127.0.0.1:"):
        give_up(f"{args.url} is not on 127.0.0.1")
    chromium = shutil.which("chromium")
    chromedriver = shutil.which("chromedriver")
    missing = [name for name, path in [("chromium", chromium), ("chromedriver", chromedriver)] if path is None]
    if missing:
        give_up(f"{' and '.join(missing)} not found in PATH; sh scripts/install-deps.sh test installs chromium and "
                "chromium-driver")
    os.makedirs(args.artefacts, exist_ok=True)
    os.makedirs(args.scratch, exist_ok=True)

    check_headers(args.url)
    log = os.path.join(args.scratch, "chromedriver.log")
    service, port = start_chromedriver(chromedriver, log)
    driver = None
    try:
        driver = start_browser(chromium, port, os.path.join(args.scratch, "profile"))
        shown, first_url = visit(driver, args.url, expect["query"], expect["per_page"])
        wanted = [(r["title"], r["url"], r["url"]) for r in expect["results"]]
        check(shown == wanted, "the results shown differ from sitesearch --json's:\n  shown:  "
              + "\n          ".join(map(repr, shown)) + "\n  wanted: " + "\n          ".join(map(repr, wanted)))
        for title in expect["hostile_titles"]:
            check(any(s[0] == title for s in shown), f"the title {title!r} is not shown as text")
        shots = check_layout(driver, first_url, args.artefacts)
        say("screenshots: " + " ".join(shots))
    except TimeoutException as e:
        check(False, f"a page or element did not come within {WAIT_SECONDS} s ({e.msg or 'no more detail'})")
    except UnexpectedAlertPresentException as e:
        check(False, f"a script of the page's data ran: an alert opened ({e.alert_text!r})")
    except WebDriverException as e:
        check(False, f"the browser failed: {e.msg}")
    finally:
        if driver is not None:
            driver.quit()
        service.terminate()
        service.wait()
    if failures:
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as f:
                say("the end of chromedriver's log:\n" + "".join(f.readlines()[-30:]))
        say(f"{len(failures)} checks failed")
        return 1
    say("every check held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
