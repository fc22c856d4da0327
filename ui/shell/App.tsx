import { useEffect, useState } from 'react';

import { invoke } from './bridge';

interface ProjectSummary {
  id: string;
  title: string;
}

type Startup =
  | { state: 'loading' }
  | { state: 'ready'; projects: ProjectSummary[] }
  | { state: 'failed'; error: string };

// A placeholder frame: it proves the page can reach the native side by
// listing the projects on start.
export default function App() {
  const [startup, setStartup] = useState<Startup>({ state: 'loading' });

  useEffect(() => {
    let current = true;
    invoke('list_projects', {}).then(
      (projects) => current && setStartup({ state: 'ready', projects: projects as ProjectSummary[] }),
      (error: string) => current && setStartup({ state: 'failed', error }),
    );
    return () => {
      current = false;
    };
  }, []);

  return (
    <main className="mx-auto max-w-xl p-8 font-sans">
      <h1 className="mb-6 text-2xl font-semibold">Penmar Studio</h1>
      {startup.state === 'loading' && <p className="text-gray-500">Loading projects…</p>}
      {startup.state === 'failed' && (
        <p data-testid="startup-error" role="alert" className="text-red-700">
          {startup.error}
        </p>
      )}
      {startup.state === 'ready' && startup.projects.length === 0 && (
        <p data-testid="no-projects" className="text-gray-500">
          No projects yet
        </p>
      )}
      {startup.state === 'ready' && startup.projects.length > 0 && (
        <ul data-testid="project-list" className="space-y-2">
          {startup.projects.map((project) => (
            <li key={project.id}>{project.title}</li>
          ))}
        </ul>
      )}
    </main>
  );
}
